// The thread's mouse hooks: the mouse messages reach every hook in the order they were
// installed, other messages none, and a hook removed by another during a message is not
// called any more (its context may be gone).

#include "platform/sdl/mouse_hook.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct tRecorder {
    std::string* log;
    char name;
    uintptr_t removes = 0; // a hook this one removes when it runs
};

void Record(void* context, const platform::tMessage&) {
    auto* r = static_cast<tRecorder*>(context);
    *r->log += r->name;
    if (r->removes) platform::RemoveMouseHook(r->removes);
}

platform::tMessage Message(platform::MessageKind kind) {
    platform::tMessage m;
    m.kind = kind;
    return m;
}

TEST(MouseHooks, MouseMessagesReachTheHooksInOrderOthersNone) {
    std::string log;
    tRecorder a{&log, 'a'}, b{&log, 'b'};
    const uintptr_t ha = platform::InstallMouseHook(&Record, &a);
    const uintptr_t hb = platform::InstallMouseHook(&Record, &b);
    ASSERT_NE(ha, 0u);
    ASSERT_NE(ha, hb);
    const struct {
        platform::MessageKind kind;
        const char* calls;
    } cases[] = {
        {platform::MessageKind::MouseMove, "ab"}, {platform::MessageKind::MouseDown, "ab"},
        {platform::MessageKind::MouseUp, "ab"},   {platform::MessageKind::Paint, ""},
        {platform::MessageKind::KeyDown, ""},
    };
    for (const auto& c : cases) {
        log.clear();
        platform::RunMouseHooks(Message(c.kind));
        EXPECT_EQ(log, c.calls) << int(c.kind);
    }
    EXPECT_TRUE(platform::RemoveMouseHook(ha));
    EXPECT_FALSE(platform::RemoveMouseHook(ha));
    log.clear();
    platform::RunMouseHooks(Message(platform::MessageKind::MouseMove));
    EXPECT_EQ(log, "b");
    EXPECT_TRUE(platform::RemoveMouseHook(hb));
}

TEST(MouseHooks, AHookRemovedDuringAMessageIsNotCalledForIt) {
    std::string log;
    tRecorder second{&log, 's'};
    tRecorder first{&log, 'f'};
    const uintptr_t hf = platform::InstallMouseHook(&Record, &first);
    first.removes = platform::InstallMouseHook(&Record, &second);
    platform::RunMouseHooks(Message(platform::MessageKind::MouseDown));
    EXPECT_EQ(log, "f");
    EXPECT_FALSE(platform::RemoveMouseHook(first.removes));
    EXPECT_TRUE(platform::RemoveMouseHook(hf));
}

} // namespace
