// Fontconfig keeps its parsed configuration and font patterns for the life
// of the process; the leak checker sees them as lost at exit.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
