#pragma once
// The program's start-up and run, from closing a running copy to the end of the message loop.

#include <QString>

namespace vx {

struct ProgramOptions {
    QString InstanceKey; // empty: the program's own
    QString ExeFilePath; // empty: the running program's file (its folder is the program's folder)
};

// Runs the program on the application object the caller made; the exit code.
int RunProgram(const ProgramOptions& options = {});

} // namespace vx
