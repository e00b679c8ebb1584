; dav1d's assembler configuration for filterhost's Windows builds, written
; by hand in place of the one its meson build generates, beside config.h
; and by the same rules: the target is told apart by NASM's output format
; (win32 or win64), which the build picks from the compiler's bitness.
%define private_prefix dav1d
%define FORCE_VEX_ENCODING 0
; The stack alignment is what each Windows ABI promises a function on
; entry (our C code is not compiled to keep more): the functions that need
; more align their own frames.
%ifidn __OUTPUT_FORMAT__, win64
    %define ARCH_X86_64 1
    %define ARCH_X86_32 0
    %define STACK_ALIGNMENT 16
%elifidn __OUTPUT_FORMAT__, win32
    %define ARCH_X86_64 0
    %define ARCH_X86_32 1
    %define STACK_ALIGNMENT 4
    ; C names on 32-bit Windows start with an underscore.
    %define PREFIX 1
%else
    %error dav1d's assembly is built for the Windows targets alone
%endif
