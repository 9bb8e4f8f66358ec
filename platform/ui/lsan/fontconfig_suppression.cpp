// Fontconfig keeps its configuration and font caches for the life of the
// process, in a form the leak checker cannot follow, so every program that
// draws real text would report them as lost at exit. Releasing them at exit
// (FcFini) is not safe: Pango and Cairo still hold references into those
// caches then, and fontconfig aborts. So the checker is told to pass over
// allocations made inside fontconfig, and nothing else. It must live in the
// executable (the sanitizer runtime looks there first), hence built into
// every program that links the window layer under the sanitizers; weak, so
// programs that get it twice link.
extern "C" __attribute__((weak, visibility("default"), used)) const char*
__lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
