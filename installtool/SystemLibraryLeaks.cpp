// Built into the sanitized program only: the leak check at exit leaves out what the system libraries
// behind Qt's display plugin keep until the process ends, and says nothing about having done so. The
// program calls none of them itself, so these stacks hold no frame of ours; every other leak still
// fails the run.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
