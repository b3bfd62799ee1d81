#pragma once

#include "detaildialog.h"

// The one way tests reach into the detail dialog.
struct DetailDialogProbe final
{
    static QString formatBytes(double bytes) { return DetailDialog::formatBytes(bytes); }
};
