#pragma once

#include "agentownerrule.h"

#include <QtTest/qtestcase.h>

// How QCOMPARE shows an owner rule's verdict when a row fails: by its meaning, not its number.
// Both platforms' rules answer with this verdict.
inline char *toString(AgentOwnerRule::Verdict verdict)
{
    switch (verdict) {
    case AgentOwnerRule::Verdict::Trusted:
        return qstrdup("trusted");
    case AgentOwnerRule::Verdict::AnotherAccount:
        return qstrdup("another account");
    case AgentOwnerRule::Verdict::Unknown:
        return qstrdup("unknown");
    }
    return qstrdup("?");
}
