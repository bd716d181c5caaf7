// The C runtime of MinGW-w64 can expand wildcards in the command line before main. vistrim
// matches its file pattern itself, and refuses the extra parameters of a pattern expanded by
// someone else, so the runtime is told to leave the command line as it was typed.
extern "C" {
int _dowildcard = 0;
}
