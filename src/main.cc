// vtrim: cuts script logs of a bulletin-board session into text files.

#include "vtrim/entry.h"

int main(int argc, char** argv) { return vtrim::RunVtrim(argc, argv); }
