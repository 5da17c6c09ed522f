// Program entry.

#include "shell/app.h"
#include "shell/program.h"

int main(int argc, char** argv)
{
    vx::tApplication app(argc, argv);
    return vx::RunProgram(app);
}
