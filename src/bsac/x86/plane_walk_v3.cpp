// SPDX-License-Identifier: BSD-2-Clause
// The runs of x86/plane_walk_v3.h in x86-64-v3 assembly (BMI1/2, LZCNT,
// MOVBE, AVX2). Each visit of a coefficient does what coefficient_step
// does, in the same order; the kernel test (tests/frame/
// test_kernels_checkasm.cpp) decodes every frame of the frozen streams with
// this kernel and the portable one and compares what they leave.
//
// Registers across a run:
//   r8   the window (the decoder's value above the next stream bits)
//   r9d  range              r10  bits the next decode owes
//   r11d window bits        r12d budget
//   r13  the quad's first coefficient record    r14  its first channel-0 value
//   r15  channel 0's merged probability table of the band
//   ebx, ebp  the quad's context of channel 0 and 1: sig_mask << 5 | plane_bits
// eax holds the visited coefficient's magnitude bits; ecx, edx, esi, edi
// are scratch. The run's fields are copied to the stack, at the offsets of
// PlaneWalkV3; the pointer to the run itself sits above them.
//
// A magnitude decode: the owed bits shift into range and window; split =
// (range >> 14) x prob; window - split << 32 borrows for a 0; conditional
// moves take the new window and range; the borrow gives bit - 1 (SBB);
// LZCNT gives the bits the next decode owes, charged to the budget now.
#include "bsac/x86/plane_walk_v3.h"

#if KQ_HAVE_PLANE_WALK_V3

// Decodes one bit plane over a run of whole quads, with four entry points stamped from one macro
// for mono or stereo, with or without the probability limit. Control goes from coding band to quad
// to coefficient visit; quads whose bound is below the plane are passed over, and rare paths sit
// in later subsections. A run returns 0 at its end, 1 when the budget is used up, and 2, with q
// naming the quad, before touching one whose bound is above the plane. Each exit writes decoder
// state and q back, while reader refills act directly on the shared reader. Only a fully walked
// quad has its bound lowered.
asm(R"ASM(
    .pushsection .text.kq_plane_walk_v3,"ax",@progbits

    .set KQW_Q, 24
    .set KQW_QEND, 28
    .set KQW_FLOOR, 32
    .set KQW_HALF, 36
    .set KQW_P, 40
    .set KQW_BQ0, 44
    .set KQW_SIG0, 48
    .set KQW_SIG1, 56
    .set KQW_COEF, 64
    .set KQW_SPEC0, 72
    .set KQW_SPEC1, 80
    .set KQW_QUAD0, 88
    .set KQW_BOUND, 96
    .set KQW_READER, 104
    .set KQW_CBI0, 112
    .set KQW_CBI1, 120
    .set KQW_MODELS, 128
    .set KQW_REACH, 136
    .set KQW_BEND, 144
    .set KQW_RUN, 160
    .set KQW_FRAME, 168
    .set KQR_DATA, 0
    .set KQR_SIZE, 8
    .set KQR_POS, 16
    .set KQR_CACHE, 24
    .set KQR_BITS, 32

# The reader (rdi) refilled to at least 57 bits, as bit_reader_refill does.
# Keeps every register but the flags.
    .type kq_plane_walk_v3_refill_cache, @function
    .p2align 4
kq_plane_walk_v3_refill_cache:
    push %rax
    push %rdx
    push %rcx
    push %rsi
    mov KQR_POS(%rdi), %rax
    mov KQR_SIZE(%rdi), %rdx
    cmp %rdx, %rax
    jae 2f
    sub %rax, %rdx
    cmp $8, %rdx
    jb 2f
    mov KQR_DATA(%rdi), %rdx
    movbe (%rdx,%rax), %rsi
    mov KQR_BITS(%rdi), %ecx
    shrx %rcx, %rsi, %rsi
    or %rsi, KQR_CACHE(%rdi)
    mov $63, %edx
    sub %ecx, %edx
    shr $3, %edx
    add %rdx, KQR_POS(%rdi)
    lea (%rcx,%rdx,8), %ecx
    mov %ecx, KQR_BITS(%rdi)
    jmp 4f
2:  # Byte by byte, zeros past the end.
    mov KQR_BITS(%rdi), %ecx
    cmp $56, %ecx
    jg 4f
    mov KQR_POS(%rdi), %rax
    xor %esi, %esi
    cmp KQR_SIZE(%rdi), %rax
    jae 3f
    mov KQR_DATA(%rdi), %rdx
    movzbl (%rdx,%rax), %esi
3:  inc %rax
    mov %rax, KQR_POS(%rdi)
    mov $56, %edx
    sub %ecx, %edx
    shlx %rdx, %rsi, %rsi
    or %rsi, KQR_CACHE(%rdi)
    add $8, %ecx
    mov %ecx, KQR_BITS(%rdi)
    jmp 2b
4:  pop %rsi
    pop %rcx
    pop %rdx
    pop %rax
    ret
    .size kq_plane_walk_v3_refill_cache, .-kq_plane_walk_v3_refill_cache

# The window topped up to 32 stream bits from the reader's cache (refilled
# first when it holds fewer than the bits taken). Called from a run, with
# the run's fields 8 bytes further up; keeps eax, edx and the run's
# registers.
    .type kq_plane_walk_v3_top_up, @function
    .p2align 4
kq_plane_walk_v3_top_up:
    mov KQW_READER+8(%rsp), %rdi
    mov $32, %ecx
    sub %r11d, %ecx
    cmp %ecx, KQR_BITS(%rdi)
    jge 1f
    call kq_plane_walk_v3_refill_cache
1:  mov KQR_CACHE(%rdi), %rsi
    push %rax
    mov %ecx, %eax
    neg %eax
    shrx %rax, %rsi, %rax
    or %rax, %r8
    shlx %rcx, %rsi, %rsi
    mov %rsi, KQR_CACHE(%rdi)
    sub %ecx, KQR_BITS(%rdi)
    mov $32, %r11d
    pop %rax
    ret
    .size kq_plane_walk_v3_top_up, .-kq_plane_walk_v3_top_up

# The owed bits shifted in (after the top-up test).
.macro KQW_SHIFT_IN
    shlx %r10d, %r9d, %r9d
    shlx %r10, %r8, %r8
    sub %r10d, %r11d
.endm

# With split in ecx: the symbol, the new range and window, bit - 1 in esi,
# the owed bits of the next decode, taken from the budget.
.macro KQW_DECIDE
    and $-16384, %r9d
    sub %ecx, %r9d
    rorx $32, %rcx, %rsi
    mov %r8, %rdi
    sub %rsi, %rdi
    cmovae %rdi, %r8
    cmovb %ecx, %r9d
    sbb %esi, %esi
    lzcnt %r9d, %r10d
    sub $2, %r10d
    sub %r10d, %r12d
.endm

# The value of channel ch at place k: address mode into \out.
.macro KQW_SPEC_LOAD ch, k, reg
.if \ch == 0
    mov 4*\k(%r14), \reg
.else
    mov KQW_SPEC1(%rsp), %rdi
    mov 4*\k(%r14,%rdi), \reg
.endif
.endm
.macro KQW_SPEC_STORE ch, k, reg
.if \ch == 0
    mov \reg, 4*\k(%r14)
.else
    mov \reg, 4*\k(%r14,%rdi)
.endif
.endm

# The rest of a visit after its magnitude decode (bit - 1 in esi): the
# value, the plane bits and the record; jumps to \first on a first 1 bit.
.macro KQW_AFTER_BIT k, ch, C, CQ, first
    # The value: 2^(p-1) added away from zero for a 1.
    andn KQW_HALF(%rsp), %esi, %edx
    KQW_SPEC_LOAD \ch, \k, %ecx
    sar $31, %ecx
    xor %ecx, %edx
    sub %ecx, %edx
.if \ch == 0
    add %edx, 4*\k(%r14)
.else
    add %edx, 4*\k(%r14,%rdi)
.endif
    # plane_bits = (plane_bits << 1 | bit) & 15
    lea 1(%rsi,\CQ,2), %edx
    and $15, %edx
    and $-16, \C
    or %edx, \C
    # The record: bits << 1 | bit, one plane less. Magnitude bits of 0 and
    # a 1 bit are a first 1 bit, which owes its sign.
    lea 1-0x1000000(%rsi,%rax), %edx
    add %edx, 8*\k+4*\ch(%r13)
    or %eax, %esi
    jz \first
.endm

# One coefficient (place k, channel ch) of the quad; C and CQ name the
# channel's context register (32 and 64 bits). Jumps to the run's stop
# label when the walk stops. With owed set it first tests for a sign still
# owed; it is placed in subsection hot, its rare paths in subsection cold.
.macro KQW_VISIT k, ch, C, CQ, limit, stop, owed, hot, cold
    mov 8*\k+4*\ch(%r13), %eax
    cmp KQW_FLOOR(%rsp), %eax
    jb .Lkqw_next\@
.if \owed
    # A sign still owed, magnitude bits but no sign: rotated, the record is
    # sign_done << 24 | mag_bits << 8 | planes_left, in [2^8, 2^24).
    rorx $24, %eax, %edx
    sub $0x100, %edx
    cmp $0xffff00, %edx
    jb .Lkqw_owed\@
.endif
    movzwl %ax, %eax
.if \k == 0
    # Place 0 folds the plane bits into the significance mask.
    mov \C, %edx
    shr $5, %edx
    and $15, \C
    or %edx, \C
    shl $5, \C
.endif
    # The band's merged table: entry context for a coefficient not yet
    # significant, 519 + min(bits, 16) for one that is.
.if \ch == 0
    movzwl 16*\k(%r15,\CQ,2), %edx
.else
    mov KQW_SIG1(%rsp), %rsi
    movzwl 16*\k(%rsi,\CQ,2), %edx
.endif
    mov $16, %edi
    cmp %edi, %eax
    cmovb %eax, %edi
.if \ch == 0
    movzwl 2*519(%r15,%rdi,2), %edi
.else
    movzwl 2*519(%rsi,%rdi,2), %edi
.endif
    test %eax, %eax
    cmovne %edi, %edx
.if \limit
    cmp $14, %r12d
    jl .Lkqw_limit\@
.Lkqw_limited\@:
.endif
    cmp %r10d, %r11d
    jb .Lkqw_top_up\@
.Lkqw_topped\@:
    KQW_SHIFT_IN
    mov %r9d, %ecx
    shr $14, %ecx
    imul %edx, %ecx
    KQW_DECIDE
    # The budget used up: the visit ends in the cold path, and the walk stops.
    jle .Lkqw_last\@
    KQW_AFTER_BIT \k, \ch, \C, \CQ, .Lkqw_first\@
.Lkqw_next\@:

    .subsection \cold
.if \limit
.Lkqw_limit\@:
    # Fewer than 14 bits left: prob within [16384 >> n, 16384 - (16384 >> n)].
    mov $1, %esi
    mov %r12d, %ecx
    cmp %esi, %ecx
    cmovl %esi, %ecx
    mov $16384, %esi
    shrx %ecx, %esi, %esi
    cmp %esi, %edx
    cmovl %esi, %edx
    neg %esi
    add $16384, %esi
    cmp %esi, %edx
    cmovg %esi, %edx
    jmp .Lkqw_limited\@
.endif
.Lkqw_top_up\@:
    call kq_plane_walk_v3_top_up
    jmp .Lkqw_topped\@
.Lkqw_first\@:
    # A first 1 bit, with budget left: its sign, unless it has one.
    testb $0xff, 8*\k+4*\ch+2(%r13)
    jnz .Lkqw_next\@
    addl $0x1000000, 8*\k+4*\ch(%r13)
    jmp .Lkqw_sign\@
.Lkqw_last\@:
    KQW_AFTER_BIT \k, \ch, \C, \CQ, .Lkqw_first_last\@
    jmp \stop
.Lkqw_first_last\@:
    # Its sign is left for the next walk, on this plane still.
    testb $0xff, 8*\k+4*\ch+2(%r13)
    jnz \stop
    addl $0x1000000, 8*\k+4*\ch(%r13)
    jmp \stop
.if \owed
.Lkqw_owed\@:
    test %r12d, %r12d
    jle \stop
.endif
.Lkqw_sign\@:
    cmp %r10d, %r11d
    jb .Lkqw_sign_top_up\@
.Lkqw_sign_topped\@:
    KQW_SHIFT_IN
    mov %r9d, %ecx
    shr $14, %ecx
    shl $13, %ecx
    KQW_DECIDE
    # A 1 makes the value negative: esi = bit - 1, its complement -bit.
    not %esi
    KQW_SPEC_LOAD \ch, \k, %ecx
    xor %esi, %ecx
    sub %esi, %ecx
    KQW_SPEC_STORE \ch, \k, %ecx
    addl $0x10000-0x1000000, 8*\k+4*\ch(%r13)
    test %r12d, %r12d
    jle \stop
    jmp .Lkqw_next\@
.Lkqw_sign_top_up\@:
    call kq_plane_walk_v3_top_up
    jmp .Lkqw_sign_topped\@
    .subsection \hot
.endm

# The quad's eight visits (four for one channel): every place, channel 0
# before channel 1; owed, hot and cold as for KQW_VISIT.
.macro KQW_QUAD_VISITS stereo, limit, stop, owed, hot, cold
    .irp k, 0, 1, 2, 3
    KQW_VISIT \k, 0, %ebx, %rbx, \limit, \stop, \owed, \hot, \cold
.if \stereo
    KQW_VISIT \k, 1, %ebp, %rbp, \limit, \stop, \owed, \hot, \cold
.endif
    .endr
.endm

# The quad's contexts back into its records.
.macro KQW_STORE_CONTEXTS stereo
    mov KQW_QUAD0(%rsp), %rdx
    mov KQW_Q(%rsp), %eax
    lea (%rdx,%rax,8), %rdx
    mov %ebx, %ecx
    shr $5, %ecx
    mov %ecx, (%rdx)
    and $15, %ebx
    mov %ebx, 4(%rdx)
.if \stereo
    mov %ebp, %ecx
    shr $5, %ecx
    mov %ecx, 2048(%rdx)
    and $15, %ebp
    mov %ebp, 2052(%rdx)
.endif
.endm

# Channel ch's models of coding band ecx on the plane: the significance
# segment and the refinement segment less one. Keeps eax and ecx.
.macro KQW_BAND_MODELS ch
    mov KQW_CBI0+8*\ch(%rsp), %rdx
    movzwl (%rdx,%rcx,2), %edx
    shr $8, %edx
    and $31, %edx
    shl $4, %edx
    add KQW_P(%rsp), %edx
    mov KQW_MODELS(%rsp), %rsi
    mov (%rsi,%rdx,8), %rsi
    mov %rsi, KQW_SIG0+8*\ch(%rsp)
.if \ch == 0
    mov %rsi, %r15
.endif
.endm

.macro KQW_RUN name, stereo, limit
    .globl \name
    .hidden \name
    .type \name, @function
    .p2align 5
\name:
    push %rbx
    push %rbp
    push %r12
    push %r13
    push %r14
    push %r15
    sub $KQW_FRAME, %rsp
    mov %rdi, KQW_RUN(%rsp)
    .irp off, 0, 32, 64, 96, 128
    vmovdqu \off(%rdi), %ymm0
    vmovdqu %ymm0, \off(%rsp)
    .endr
    vzeroupper
    mov 0(%rdi), %r8
    mov 8(%rdi), %r9d
    mov 12(%rdi), %r10d
    mov 16(%rdi), %r11d
    mov 20(%rdi), %r12d
    # The owed-sign test's masks (mag_bits, sign_done) and zero.
    mov $0xffff, %eax
    vmovd %eax, %xmm13
    vpbroadcastd %xmm13, %ymm13
    mov $0xff0000, %eax
    vmovd %eax, %xmm14
    vpbroadcastd %xmm14, %ymm14
    vpxor %xmm15, %xmm15, %xmm15
.Lkqw_band_\name:
    # The coding band of quad q ends at the next multiple of eight quads
    # from the group's first, or at the run's end.
    mov KQW_Q(%rsp), %eax
    cmp KQW_QEND(%rsp), %eax
    jge .Lkqw_done_\name
    mov %eax, %ecx
    sub KQW_BQ0(%rsp), %ecx
    shr $3, %ecx
    lea 8(,%rcx,8), %edx
    add KQW_BQ0(%rsp), %edx
    cmp KQW_QEND(%rsp), %edx
    cmovg KQW_QEND(%rsp), %edx
    mov %edx, KQW_BEND(%rsp)
    # Eight quads of which none reaches the plane are skipped whole.
    sub %eax, %edx
    cmp $8, %edx
    jne 1f
    mov KQW_BOUND(%rsp), %rdx
    mov (%rdx,%rax), %rsi
    add KQW_REACH(%rsp), %rsi
    movabs $0x8080808080808080, %rdi
    test %rdi, %rsi
    jnz 1f
    addl $8, KQW_Q(%rsp)
    jmp .Lkqw_band_\name
1:
    KQW_BAND_MODELS 0
.if \stereo
    KQW_BAND_MODELS 1
.endif
    # The quad's first record and value, stepped on from quad to quad.
    mov %rax, %r13
    shl $5, %r13
    add KQW_COEF(%rsp), %r13
    mov %rax, %r14
    shl $4, %r14
    add KQW_SPEC0(%rsp), %r14
.Lkqw_quad_\name:
    mov KQW_Q(%rsp), %eax
    cmp KQW_BEND(%rsp), %eax
    jge .Lkqw_band_\name
    mov KQW_BOUND(%rsp), %rdx
    movzbl (%rdx,%rax), %ecx
    cmp KQW_P(%rsp), %ecx
    jb .Lkqw_skip_\name
    ja .Lkqw_above_\name
    mov KQW_QUAD0(%rsp), %rdx
    lea (%rdx,%rax,8), %rdx
    mov (%rdx), %ebx
    shl $5, %ebx
    or 4(%rdx), %ebx
.if \stereo
    mov 2048(%rdx), %ebp
    shl $5, %ebp
    or 2052(%rdx), %ebp
.endif
    # A record of the quad that may owe its sign (magnitude bits but no
    # sign, left by a walk that stopped on the budget) sends the quad to
    # the visits that test for it: the vector compares give mag_bits == 0
    # and sign_done == 0 per record, and VPTEST's carry is clear when a
    # record has the second but not the first.
    vpand (%r13), %ymm13, %ymm1
    vpcmpeqd %ymm15, %ymm1, %ymm1
    vpand (%r13), %ymm14, %ymm2
    vpcmpeqd %ymm15, %ymm2, %ymm2
    vptest %ymm2, %ymm1
    jnc .Lkqw_owing_\name
    KQW_QUAD_VISITS \stereo, \limit, .Lkqw_stop_\name, 0, 0, 1
.Lkqw_walked_\name:
    KQW_STORE_CONTEXTS \stereo
    # Walked whole on the plane of its bound: the bound is p - 1.
    mov KQW_BOUND(%rsp), %rdx
    decb (%rdx,%rax)
.Lkqw_skip_\name:
    incl KQW_Q(%rsp)
    add $32, %r13
    add $16, %r14
    jmp .Lkqw_quad_\name
.Lkqw_done_\name:
    xor %eax, %eax
    jmp .Lkqw_out_\name
.Lkqw_above_\name:
    mov $2, %eax
    jmp .Lkqw_out_\name
    .subsection 1
.Lkqw_owing_\name:
    KQW_QUAD_VISITS \stereo, \limit, .Lkqw_stop_\name, 1, 1, 2
    jmp .Lkqw_walked_\name
    .subsection 0
.Lkqw_stop_\name:
    KQW_STORE_CONTEXTS \stereo
    mov $1, %eax
.Lkqw_out_\name:
    mov KQW_RUN(%rsp), %rdi
    mov %r8, 0(%rdi)
    mov %r9d, 8(%rdi)
    mov %r10d, 12(%rdi)
    mov %r11d, 16(%rdi)
    mov %r12d, 20(%rdi)
    mov KQW_Q(%rsp), %ecx
    mov %ecx, KQW_Q(%rdi)
    vzeroupper
    add $KQW_FRAME, %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rbp
    pop %rbx
    ret
    .size \name, .-\name
.endm

    KQW_RUN kq_plane_walk_v3_mono, 0, 0
    KQW_RUN kq_plane_walk_v3_stereo, 1, 0
    KQW_RUN kq_plane_walk_v3_mono_limit, 0, 1
    KQW_RUN kq_plane_walk_v3_stereo_limit, 1, 1

    .purgem KQW_SHIFT_IN
    .purgem KQW_DECIDE
    .purgem KQW_SPEC_LOAD
    .purgem KQW_SPEC_STORE
    .purgem KQW_AFTER_BIT
    .purgem KQW_VISIT
    .purgem KQW_QUAD_VISITS
    .purgem KQW_STORE_CONTEXTS
    .purgem KQW_BAND_MODELS
    .purgem KQW_RUN
    .popsection
)ASM");

#endif
