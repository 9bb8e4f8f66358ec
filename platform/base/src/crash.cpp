#include "winbase/crash.h"

#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "crash_internal.h"
#include "winbase/process.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// Room for the filter's own frames and its line buffers (sanitized builds
// use more stack than plain ones).
constexpr size_t kAltStackSize = 256 * 1024;

std::mutex g_installMutex;
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<bool> g_installed{false};
struct sigaction g_previous[kSignalCount];
std::atomic<pid_t> g_reportingThread{0};
int g_probe[2] = {-1, -1};

struct Segment {
  uintptr_t start;
  uintptr_t end;
  unsigned index;
};
struct Module {
  std::string path;
  std::vector<Segment> segments;
};
// Made at installation and only read by the handler. A table replaced by a
// later installation is kept, as a handler may still be reading it.
std::atomic<std::vector<Module>*> g_modules{nullptr};
std::vector<std::vector<Module>*>* g_oldModules = new std::vector<std::vector<Module>*>;

int AddModule(struct dl_phdr_info* info, size_t, void* data) {
  auto* modules = static_cast<std::vector<Module>*>(data);
  Module m;
  // The program itself comes first, without a name.
  m.path = info->dlpi_name && *info->dlpi_name ? info->dlpi_name
           : modules->empty()                  ? winbase::ProgramPath()
                                               : std::string();
  unsigned index = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    m.segments.push_back({start, start + ph.p_memsz, ++index});
  }
  modules->push_back(std::move(m));
  return 0;
}

void BuildModuleTable() {
  auto* modules = new std::vector<Module>;
  dl_iterate_phdr(AddModule, modules);
  if (auto* old = g_modules.exchange(modules)) g_oldModules->push_back(old);
}

void* NewAltStack(size_t* size) {
  long minimum = sysconf(_SC_MINSIGSTKSZ);
  *size = minimum > 0 && size_t(minimum) * 4 > kAltStackSize ? size_t(minimum) * 4 : kAltStackSize;
  void* stack = mmap(nullptr, *size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) return nullptr;
  stack_t ss = {};
  ss.ss_sp = stack;
  ss.ss_size = *size;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(stack, *size);
    return nullptr;
  }
  return stack;
}

bool HasAltStack() {
  stack_t current;
  return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

DWORD CodeOf(int sig, const siginfo_t* info, const CONTEXT& ctx) {
  switch (sig) {
    case SIGSEGV: {
      // A fault just below the stack pointer is the stack running out.
      auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
      if (addr + 65536 >= ctx.Rsp && addr <= ctx.Rsp + 4096) return EXCEPTION_STACK_OVERFLOW;
      return EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGBUS:
      return info->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT
                                         : EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
      return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG
                 ? EXCEPTION_PRIV_INSTRUCTION
                 : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV:
          return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF:
          return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV:
          return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
          return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND:
          return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES:
          return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB:
          return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default:
          return EXCEPTION_FLT_INVALID_OPERATION;
      }
    case SIGTRAP:
      return info->si_code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
    default:
      return EXCEPTION_PROGRAM_ABORT;
  }
}

void FillContext(const void* context, CONTEXT* ctx, unsigned long long* pageFaultError) {
#if defined(__x86_64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  const greg_t* g = uc->uc_mcontext.gregs;
  ctx->Rax = DWORD64(g[REG_RAX]);
  ctx->Rcx = DWORD64(g[REG_RCX]);
  ctx->Rdx = DWORD64(g[REG_RDX]);
  ctx->Rbx = DWORD64(g[REG_RBX]);
  ctx->Rsp = DWORD64(g[REG_RSP]);
  ctx->Rbp = DWORD64(g[REG_RBP]);
  ctx->Rsi = DWORD64(g[REG_RSI]);
  ctx->Rdi = DWORD64(g[REG_RDI]);
  ctx->R8 = DWORD64(g[REG_R8]);
  ctx->R9 = DWORD64(g[REG_R9]);
  ctx->R10 = DWORD64(g[REG_R10]);
  ctx->R11 = DWORD64(g[REG_R11]);
  ctx->R12 = DWORD64(g[REG_R12]);
  ctx->R13 = DWORD64(g[REG_R13]);
  ctx->R14 = DWORD64(g[REG_R14]);
  ctx->R15 = DWORD64(g[REG_R15]);
  ctx->Rip = DWORD64(g[REG_RIP]);
  ctx->EFlags = DWORD(g[REG_EFL]);
  // cs, gs, fs and (where the kernel saves it) ss, 16 bits each.
  auto segments = static_cast<unsigned long long>(g[REG_CSGSFS]);
  ctx->SegCs = WORD(segments);
  ctx->SegGs = WORD(segments >> 16);
  ctx->SegFs = WORD(segments >> 32);
  ctx->SegSs = (uc->uc_flags & 0x2 /* UC_SIGCONTEXT_SS */) ? WORD(segments >> 48) : 0;
  unsigned short ds = 0, es = 0;
  asm volatile("mov %%ds, %0" : "=r"(ds));
  asm volatile("mov %%es, %0" : "=r"(es));
  ctx->SegDs = ds;
  ctx->SegEs = es;
  *pageFaultError = static_cast<unsigned long long>(g[REG_ERR]);
#else
  (void)context;
  (void)ctx;
  *pageFaultError = 0;
#endif
}

[[noreturn]] void RaiseDefault(int sig) {
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, sig);
  pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
  raise(sig);
  // A signal the default action ignores cannot come here: all of ours end the process.
  _exit(128 + sig);
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  pid_t reporting = 0;
  if (!g_reportingThread.compare_exchange_strong(reporting, self)) {
    // The filter itself faulted: no second report, the crash goes on.
    if (reporting == self) RaiseDefault(sig);
    // Another thread is reporting its crash, which ends the process.
    for (;;) pause();
  }
  EXCEPTION_RECORD record = {};
  CONTEXT ctx = {};
  unsigned long long error = 0;
  FillContext(context, &ctx, &error);
  record.ExceptionCode = CodeOf(sig, info, ctx);
  record.ExceptionAddress = reinterpret_cast<void*>(ctx.Rip);
  if (sig == SIGSEGV) {
    // Page-fault error bits: 2 a write, 16 an instruction fetch.
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = (error & 16) ? 8 : (error & 2) ? 1 : 0;
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
  }
  EXCEPTION_POINTERS pointers = {&record, &ctx};
  if (LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load()) filter(&pointers);
  RaiseDefault(sig);
}

}  // namespace

namespace winbase_detail {

ThreadAltStack::ThreadAltStack() {
  if (g_installed.load() && !HasAltStack()) stack_ = NewAltStack(&size_);
}

ThreadAltStack::~ThreadAltStack() {
  if (!stack_) return;
  stack_t off = {};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  munmap(stack_, size_);
}

}  // namespace winbase_detail

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  std::lock_guard<std::mutex> lk(g_installMutex);
  LPTOP_LEVEL_EXCEPTION_FILTER previous = g_filter.exchange(filter);
  if (filter) {
    BuildModuleTable();
    if (g_probe[0] < 0 && pipe2(g_probe, O_CLOEXEC | O_NONBLOCK) != 0) g_probe[0] = g_probe[1] = -1;
    size_t size = 0;
    if (!HasAltStack()) NewAltStack(&size);  // this thread's, for the whole run
    if (!g_installed.load()) {
      struct sigaction action = {};
      action.sa_sigaction = OnFatalSignal;
      sigemptyset(&action.sa_mask);
      // No deferral: a fault inside the filter comes back to the handler,
      // which then lets the crash go on instead of waiting for nothing.
      action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
      for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
      g_installed.store(true);
    }
  } else if (g_installed.load()) {
    for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed.store(false);
  }
  return previous;
}

namespace winbase {

bool LocateAddress(const void* address, CodeLocation* out) {
  if (!out) return false;
  *out = CodeLocation();
  const std::vector<Module>* modules = g_modules.load();
  if (!modules) return false;
  auto a = reinterpret_cast<uintptr_t>(address);
  for (const Module& m : *modules) {
    for (const Segment& s : m.segments) {
      if (a >= s.start && a < s.end) {
        out->module = m.path.c_str();
        out->segment = s.index;
        out->offset = a - s.start;
        return true;
      }
    }
  }
  return false;
}

bool IsReadableMemory(const void* address, size_t size) {
  if (!address || g_probe[1] < 0) return false;
  // The kernel reads the bytes for write(): unreadable memory fails with
  // EFAULT instead of faulting here. The pipe is drained at once.
  char sink[64];
  const char* p = static_cast<const char*>(address);
  while (size > 0) {
    size_t chunk = size < sizeof(sink) ? size : sizeof(sink);
    ssize_t w;
    do {
      w = ::write(g_probe[1], p, chunk);
    } while (w < 0 && errno == EINTR);
    if (w > 0) {
      while (::read(g_probe[0], sink, sizeof(sink)) > 0) {
      }
    }
    if (w != static_cast<ssize_t>(chunk)) return false;
    p += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace winbase
