#pragma once
// The program's start-up and run, from closing a running copy to the end of the message loop.

#include <QString>

namespace vx {

class tApplication;

struct tProgramOptions {
    QString InstanceKey;  // empty: the program's own
    QString ExeFilePath;  // empty: the running program's file (its folder is the program's folder)
};

// Runs the program on `app`; the exit code.
int RunProgram(tApplication& app, const tProgramOptions& options = {});

} // namespace vx
