#include "driver/driver.h"
#include "platform/platform.h"

// The host gives the arguments: on Windows they come from the wide command
// line, converted exactly, rather than from the runtime's narrow argv.
int main(int argc, char** argv) { return mgx::run_renamer(platform::program_arguments(argc, argv)); }
