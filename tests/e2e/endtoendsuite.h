#pragma once

#include "endtoendfixture.h"

#include <QObject>

#include <memory>

// What every end-to-end suite derives from: a fresh fixture for each test, gone after it, and with
// it the client, the agent and the desktop, in that order. A suite that needs more before each test
// declares init() itself and makes the fixture there.
class EndToEndSuite : public QObject
{
    Q_OBJECT

protected:
    std::unique_ptr<EndToEndFixture> e2e;

private slots:
    void init() { e2e = std::make_unique<EndToEndFixture>(); }
    void cleanup() { e2e.reset(); }
};
