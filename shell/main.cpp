// Program entry.

#include "shell/app.h"
#include "shell/program.h"

int main(int argc, char** argv)
{
    // app outlives RunProgram, whose result becomes the process exit code.
    vx::Application app(argc, argv);
    return vx::RunProgram();
}
