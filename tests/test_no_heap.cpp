// The program's own logic allocates nothing on the heap. This file replaces
// the allocation functions of the whole test binary with ones that count
// (operator new and delete in every form, and malloc, calloc, realloc and
// free, which the C library's own routines call too), and a run after
// start-up through the summary, the pilot display, every view and every
// edit, accepted and refused, must add nothing to the count. The sanitizers
// bring their own allocator, so there the test says it cannot count.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "console/script.h"
#include "editor/commands.h"
#include "editor/files.h"
#include "editor/frame.h"
#include "editor/summary.h"
#include "tests/support.h"
#include "tools/fixture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILON_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define QUILON_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef QUILON_COUNTS_ALLOCATIONS
#define QUILON_COUNTS_ALLOCATIONS 1
#endif

namespace {
std::atomic<long> allocations{0};
} // namespace

#if QUILON_COUNTS_ALLOCATIONS

// glibc's own allocator under the names it exports for replacements like this.
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* block, std::size_t size) noexcept;
void __libc_free(void* block) noexcept;

void* malloc(std::size_t size) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
void free(void* block) noexcept {
    __libc_free(block);
}
}

namespace {
void* counted_new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    void* block = __libc_malloc(size == 0 ? 1 : size);
    if (!block) std::abort(); // the tests build without exceptions in mind
    return block;
}
void* counted_new(std::size_t size, std::align_val_t align) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t>(align);
    void* block = std::aligned_alloc(a, (size + a - 1) / a * a);
    if (!block) std::abort();
    return block;
}
} // namespace

void* operator new(std::size_t size) {
    return counted_new(size);
}
void* operator new[](std::size_t size) {
    return counted_new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_new(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted_new(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return counted_new(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return counted_new(size, align);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return counted_new(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return counted_new(size, align);
}
void operator delete(void* block) noexcept {
    __libc_free(block);
}
void operator delete[](void* block) noexcept {
    __libc_free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    __libc_free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    __libc_free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    __libc_free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    __libc_free(block);
}

#endif

namespace {

// Every screen and every key they act on: the summary's moves, each game
// opened by Enter and by digit, all five fields stepped by +1, -1, +10 and
// -10 (some accepted, some refused), the marks moved everywhere they go, the
// empty game and the last-mission slot, the help screen and the four data
// views with their own keys, the quit question answered No, then F10 and Yes.
constexpr const char* every_screen = "<Down><Down><Up>+-<Enter>"
                                     "+-*/=<Down>+-*/=<Down>+-*/=<Down><Up><Up><Up><Up>"
                                     "<Right>+-*/=<Down>+-*/=<Down><Left><Right><Left>"
                                     "<PgDn><PgUp><PgUp>6+-<Right>+8+*<Left>+3"
                                     "<F1>x<F2><Esc><F2>5<PgUp><PgDn>6<Esc>"
                                     "<F3>++++-<PgDn>7---+<Esc><F4>2<PgUp><Esc><F5>6<PgDn><Esc>"
                                     "<Esc>5<Esc>8<Esc><F10>n<F10>y";

long allocations_now() {
    return allocations.load(std::memory_order_relaxed);
}

TEST(NoHeap, TheCountingAllocatorSeesAnAllocation) {
    if (!QUILON_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizers own the allocator here";
    // The count itself must work, or the test below proves nothing.
    const long before = allocations_now();
    void* volatile block = std::malloc(16);
    std::free(block);
    auto* volatile object = new int(1);
    delete object;
    EXPECT_EQ(allocations_now() - before, 2);
}

TEST(NoHeap, EveryScreenAndEveryEditAllocateNothingAfterStartUp) {
    if (!QUILON_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizers own the allocator here";
    static SaveSet set;
    make_demo_set(set);
    start_script(every_screen);
    load_into_editor(set);
    editor.assume_flag = false;

    const long before = allocations_now();
    draw_frame(editor);
    run_summary(editor);
    const long during = allocations_now() - before;

    EXPECT_EQ(during, 0) << "allocations while the screens ran";
    // The script was played to its end and the edits took effect.
    EXPECT_EQ(script_keys_used(), static_cast<int>(keys(every_screen).size()));
    EXPECT_TRUE(editor.changes_flag);
    EXPECT_NE(bytes_of(editor.working_copy), bytes_of(set));
}

TEST(NoHeap, SavingOverANewBackupAllocatesNothing) {
    if (!QUILON_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizers own the allocator here";
    static SaveSet set;
    make_demo_set(set);
    TempDir dir;
    write_file(dir.file("savegame.wc2"), set);
    const std::string backup = dir.file("SAVEGAME.WBK");
    // Both names are looked up without regard to case; the backup is new.
    std::snprintf(editor.save_path, sizeof editor.save_path, "%s/SAVEGAME.WC2", dir.path().c_str());
    std::snprintf(editor.backup_path, sizeof editor.backup_path, "%s", backup.c_str());
    start_script("");

    const long before = allocations_now();
    load_save_file(editor);
    set_word(editor.working_copy[0], field::kills, 7);
    const bool changed = save_file_changed(editor); // the look ESC takes before a save
    EXPECT_EQ(save_changes(editor), SaveProblem::none);
    print_what_was_saved(editor); // the lines below the frame
    const long during = allocations_now() - before;

    EXPECT_EQ(during, 0) << "allocations while loading and saving";
    EXPECT_FALSE(changed);
    EXPECT_EQ(read_file(backup), bytes_of(set));
}

} // namespace
