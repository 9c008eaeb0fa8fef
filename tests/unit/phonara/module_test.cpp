// The module as Velmora gets it: the built library opened by its full path.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "phonara/audio_effect.h"

namespace {

const std::string kLibrary = std::string(CORVANA_BINARY_DIR) + "/bin/DazaRuroza/libPhonara.so";

struct Library {
    Library()
    {
        // RTLD_NOW makes a missing symbol fail here rather than at a later call, and RTLD_LOCAL
        // keeps the library's symbols out of the global scope, so they are reached through dlsym
        // only.
        handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        create = reinterpret_cast<CreateAudioEffectModuleFn>(dlsym(handle, kCreateAudioEffectModule));
        destroy = reinterpret_cast<DestroyAudioEffectModuleFn>(dlsym(handle, kDestroyAudioEffectModule));
    }
    ~Library()
    {
        // Unmaps the module's code, so a module made by this library must be destroyed before its
        // Library goes.
        if (handle)
            dlclose(handle);
    }
    void* handle { nullptr };
    CreateAudioEffectModuleFn create { nullptr };
    DestroyAudioEffectModuleFn destroy { nullptr };
};

// Counts what it sees; marks played frames so a test can tell it ran.
class CountingEffect : public AudioEffect {
public:
    explicit CountingEffect(int* destroyed = nullptr)
        : m_destroyed(destroyed)
    {
    }
    ~CountingEffect() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    int Kind() override { return 7; }
    void Process(webrtc::AudioFrame*) override { ++captured; }
    void ProcessOther(webrtc::AudioFrame* frame) override
    {
        ++played;
        // The fixture's frames start at timestamp 99, so an unchanged value proves that no playout
        // effect of this kind touched the frame.
        frame->timestamp_ += 1;
    }
    int captured { 0 };
    int played { 0 };

private:
    int* m_destroyed;
};

std::unique_ptr<webrtc::AudioFrame> TenMsFrame(int16_t value, bool muted = false)
{
    // 480 samples for each of two interleaved channels, 960 values in all. The muted variant
    // passes no data instead.
    std::vector<int16_t> samples(480 * 2, value);
    auto frame = std::make_unique<webrtc::AudioFrame>();
    frame->UpdateFrame(99, muted ? nullptr : samples.data(), 480, 48000, webrtc::AudioFrame::kNormalSpeech,
        webrtc::AudioFrame::kVadActive, 2);
    return frame;
}

class Module : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(lib.handle, nullptr) << dlerror();
        ASSERT_NE(lib.create, nullptr);
        ASSERT_NE(lib.destroy, nullptr);
        ASSERT_EQ(lib.create(IID_AudioEffectModule, &module), 0);
        ASSERT_NE(module, nullptr);
        // The sink keeps each frame in the fixture, so tests can look at it after Process has
        // returned.
        module->SetSink([this](std::unique_ptr<webrtc::AudioFrame> frame) { delivered.push_back(std::move(frame)); });
    }
    void TearDown() override
    {
        // A test may destroy the module itself. That leaves the pointer null, and this step is
        // then skipped. TearDown runs before the members go, so the library is still loaded here.
        if (module)
            lib.destroy(IID_AudioEffectModule, &module);
        EXPECT_EQ(module, nullptr);
    }
    void Capture() { module->Process(TenMsFrame(5)); }

    Library lib;
    AudioEffectModule* module { nullptr };
    std::vector<std::unique_ptr<webrtc::AudioFrame>> delivered;
};

TEST(ModuleExports, AWrongIdLeavesThePointerAndANullModuleStaysNull)
{
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    uint8_t wrong[16] = {};
    // An address that is only compared and never followed. If either call wrote to the pointer, it
    // would no longer match.
    auto* sentinel = reinterpret_cast<AudioEffectModule*>(0x1234);
    AudioEffectModule* module = sentinel;
    // The result is 0 even though nothing was made, so a caller has to look at the pointer to
    // learn whether it got a module.
    EXPECT_EQ(lib.create(wrong, &module), 0);
    EXPECT_EQ(module, sentinel);
    EXPECT_EQ(lib.destroy(wrong, &module), 0);
    EXPECT_EQ(module, sentinel);

    AudioEffectModule* none = nullptr;
    // Destroying nothing is allowed and leaves the pointer null.
    EXPECT_EQ(lib.destroy(IID_AudioEffectModule, &none), 0);
    EXPECT_EQ(none, nullptr);
    // Missing arguments are refused, not followed.
    EXPECT_EQ(lib.create(nullptr, &none), 0);
    EXPECT_EQ(lib.create(IID_AudioEffectModule, nullptr), 0);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Module, ACapturedFrameReachesTheSinkAsItCame)
{
    auto frame = TenMsFrame(1234);
    webrtc::AudioFrame* sent = frame.get();
    module->Process(std::move(frame));
    ASSERT_EQ(delivered.size(), 1u);
    // The same object arrives, not a copy, so the built-in delay neither holds nor replaces a
    // frame in its initial state.
    EXPECT_EQ(delivered[0].get(), sent);
    EXPECT_EQ(sent->samples_per_channel_, 480u);
    EXPECT_EQ(sent->sample_rate_hz_, 48000);
    EXPECT_EQ(sent->num_channels_, 2u);
    EXPECT_FALSE(sent->muted());
    EXPECT_EQ(sent->data()[0], 1234);
    // The last of the 2 x 480 samples, index 959, so the whole buffer is covered from end to end.
    EXPECT_EQ(sent->data()[959], 1234);

    // Switching the delay off and on again changes no frame; played frames are untouched.
    module->EnableEffect("delay", false);
    EXPECT_FALSE(module->IsEffectEnabled("delay"));
    module->EnableEffect("delay", true);
    module->Process(TenMsFrame(-7));
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1]->data()[0], -7);
    auto played = TenMsFrame(3);
    module->ProcessOther(played.get());
    EXPECT_EQ(played->timestamp_, 99u);
    EXPECT_EQ(played->data()[0], 3);
}

TEST_F(Module, AFrameBeforeAnySinkIsReleased)
{
    // SetUp has already installed a sink, so an empty one takes it away again. The effect must
    // still run although its frame has nowhere to go.
    module->SetSink({});
    auto* effect = new CountingEffect;
    module->AddEffect("count", effect, true);
    Capture(); // ASan reports the frame if it leaks
    EXPECT_EQ(effect->captured, 1);
    EXPECT_TRUE(delivered.empty());
}

TEST_F(Module, TablesKeepTheFirstEffectOfANameAndHandRemovedOnesBack)
{
    int destroyed = 0;
    // Both live on the stack, so they must be out of the tables before the module is destroyed,
    // because it deletes the effects it still holds.
    CountingEffect first(&destroyed), second(&destroyed);
    module->AddEffect("fx", &first, true);
    module->AddEffect("fx", &second, true); // not stored, stays ours
    module->AddEffect("none", nullptr, true);
    Capture();
    EXPECT_EQ(first.captured, 1);
    EXPECT_EQ(second.captured, 0);

    // The capture and playout tables have separate names: "fx" is taken in the first but free in
    // the second, so this time the effect is stored.
    module->AddEffect("fx", &second, false);
    auto played = TenMsFrame(0);
    module->ProcessOther(played.get());
    EXPECT_EQ(second.played, 1);
    EXPECT_EQ(first.played, 0);

    // The other table's entry is not this one.
    module->RemoveEffect("fx", false);
    module->RemoveEffect("fx", false);
    Capture();
    EXPECT_EQ(first.captured, 2);
    module->ProcessOther(played.get());
    EXPECT_EQ(second.played, 1);

    module->RemoveEffect("fx", true);
    Capture();
    EXPECT_EQ(first.captured, 2);
    // Destroyed here instead of in TearDown, so the count can be checked while the local effects
    // still exist.
    lib.destroy(IID_AudioEffectModule, &module);
    EXPECT_EQ(destroyed, 0); // both were handed back before
}

TEST_F(Module, EnabledStateLivesInTheEffect)
{
    EXPECT_TRUE(module->IsEffectEnabled("delay"));
    EXPECT_FALSE(module->IsEffectEnabled("nothing"));
    // An unknown name is ignored, and no entry is made for it.
    module->EnableEffect("nothing", false);

    // The module owns both effects once they are added and frees them in TearDown. The raw
    // pointers are used only before that.
    auto* capture = new CountingEffect;
    auto* playout = new CountingEffect;
    module->AddEffect("both", capture, true);
    module->AddEffect("both", playout, false);
    EXPECT_TRUE(module->IsEffectEnabled("both"));

    struct Row {
        bool captureOn, playoutOn, answer;
    };
    // When a name is in both tables the playout effect decides: with capture on and playout off
    // the answer is false, and the other way round it is true.
    for (Row row : { Row { true, false, false }, Row { false, true, true }, Row { false, false, false } }) {
        capture->SetEnabled(row.captureOn);
        playout->SetEnabled(row.playoutOn);
        EXPECT_EQ(module->IsEffectEnabled("both"), row.answer) << row.captureOn << row.playoutOn;
    }
    // Setting the state by name reaches both effects, unlike the query above, which answers for
    // one of them.
    module->EnableEffect("both", true);
    EXPECT_TRUE(capture->IsEnabled());
    EXPECT_TRUE(playout->IsEnabled());
    module->EnableEffect("both", false);
    EXPECT_FALSE(capture->IsEnabled());
    EXPECT_FALSE(playout->IsEnabled());

    // Skipped while disabled, entry kept, resumed with the next frame.
    auto played = TenMsFrame(0);
    Capture();
    module->ProcessOther(played.get());
    EXPECT_EQ(capture->captured, 0);
    EXPECT_EQ(playout->played, 0);
    module->EnableEffect("both", true);
    Capture();
    module->ProcessOther(played.get());
    EXPECT_EQ(capture->captured, 1);
    EXPECT_EQ(playout->played, 1);
}

TEST_F(Module, OneEffectInBothTablesIsDestroyedOnce)
{
    int destroyed = 0;
    auto* shared = new CountingEffect(&destroyed);
    auto* other = new CountingEffect(&destroyed);
    module->AddEffect("shared", shared, true);
    module->AddEffect("shared", shared, false);
    module->AddEffect("other", other, false);
    // The built-in leaves its table; the module still frees it (ASan: no leak).
    module->RemoveEffect("delay", true);
    lib.destroy(IID_AudioEffectModule, &module);
    // One for the effect that sits in both tables and one for the other. Deleting per table entry
    // would free the shared effect twice.
    EXPECT_EQ(destroyed, 2);
}

} // namespace
