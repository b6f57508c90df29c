#include "driver/driver.h"

int main(int argc, char** argv) { return mgx::run_renamer(argc, argv); }
