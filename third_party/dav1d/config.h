/* dav1d's configuration for filterhost's build, written by hand in place
   of the one its meson build generates, so that it is the same for every
   target: both bit depths (8 for most AVIF, 16 for 10- and 12-bit), no
   logging to stderr. Its x86 assembly (config.asm) on the Windows targets,
   chosen at run time by its own CPU check; the native build, the fuzzer's,
   is plain C, all of it instrumented. */
#define CONFIG_8BPC 1
#define CONFIG_16BPC 1
#define CONFIG_LOG 0
#define ENDIANNESS_BIG 0

#define ARCH_AARCH64 0
#define ARCH_ARM 0
#define ARCH_PPC64LE 0
#if defined(__i386__) || defined(__x86_64__)
#define ARCH_X86 1
#else
#define ARCH_X86 0
#endif
#if defined(__x86_64__)
#define ARCH_X86_64 1
#define ARCH_X86_32 0
#define STACK_ALIGNMENT 32
#elif defined(__i386__)
#define ARCH_X86_64 0
#define ARCH_X86_32 1
#define STACK_ALIGNMENT 16
#else
#define ARCH_X86_64 0
#define ARCH_X86_32 0
#endif
#if ARCH_X86 && defined(_WIN32)
#define HAVE_ASM 1
#else
#define HAVE_ASM 0
#endif

#ifdef _WIN32
#define _WIN32_WINNT 0x0601
#define UNICODE 1
#define _UNICODE 1
#define __USE_MINGW_ANSI_STDIO 1
#define HAVE_ALIGNED_MALLOC 1
#define HAVE_IO_H 1
#else
#define HAVE_POSIX_MEMALIGN 1
#define HAVE_UNISTD_H 1
#endif
