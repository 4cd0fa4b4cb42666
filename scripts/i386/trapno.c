/* Preloaded into 32-bit Wine when it runs under qemu-i386 (user mode). qemu hands a SIGSEGV
 * handler a context whose trap number is -1 where the kernel writes 14 (page fault), and Wine
 * then takes every page fault for an illegal instruction: guard pages, stack growth and
 * IsBadWritePtr break. This library wraps sigaction(): a SIGSEGV handler installed through it
 * runs behind a handler that first writes 14 as the trap number of an access fault
 * (SEGV_MAPERR, SEGV_ACCERR), as the kernel does.
 *
 * Built twice under one name: -m32 for the 32-bit programs, and empty for the 64-bit ones of
 * the same session (wineserver), so that one LD_PRELOAD with the loader's $LIB serves both. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stddef.h>
#include <ucontext.h>

#if defined(__i386__)

typedef int (*SigactionFn)(int, const struct sigaction*, struct sigaction*);
typedef void (*SiginfoHandler)(int, siginfo_t*, void*);

/* The handler Wine installed for SIGSEGV; written before the signal can reach the wrapper. */
static volatile SiginfoHandler installed_handler;

static void AccessFaultHandler(int sig, siginfo_t* info, void* context) {
  if (info->si_code == SEGV_MAPERR || info->si_code == SEGV_ACCERR) {
    ((ucontext_t*)context)->uc_mcontext.gregs[REG_TRAPNO] = 14; /* page fault */
  }
  installed_handler(sig, info, context);
}

static SigactionFn NextSigaction(void) {
  static SigactionFn next;
  if (next == NULL) next = (SigactionFn)dlsym(RTLD_NEXT, "sigaction");
  return next;
}

int sigaction(int sig, const struct sigaction* act, struct sigaction* old) {
  SigactionFn next = NextSigaction();
  if (next == NULL) return -1; /* no libc below: nothing could install a handler */
  if (sig != SIGSEGV) return next(sig, act, old);

  SiginfoHandler previous = installed_handler;
  struct sigaction wrapped;
  const struct sigaction* given = act;
  if (act != NULL && (act->sa_flags & SA_SIGINFO) && act->sa_sigaction != AccessFaultHandler) {
    wrapped = *act;
    wrapped.sa_sigaction = AccessFaultHandler;
    installed_handler = act->sa_sigaction;
    given = &wrapped;
  }
  int result = next(sig, given, old);
  if (result != 0) installed_handler = previous;
  /* The caller learns of the handler it installed, never of the wrapper. */
  if (result == 0 && old != NULL && (old->sa_flags & SA_SIGINFO) &&
      old->sa_sigaction == AccessFaultHandler) {
    old->sa_sigaction = previous;
  }
  return result;
}

#else
/* The 64-bit twin: nothing to wrap. */
typedef int TarqTrapnoEmpty;
#endif
