#pragma once
// A recording on disk opened as a source document, shown in a source-window fake, with headless
// waits: the fixture of the tests that put the document's file through saves, crashes and other
// programs.

#include "engine/file_speech_edit.h"
#include "engine/main_window_link.h"
#include "engine/tests/source_window_fake.h"
#include "engine/tests/wave_fixture.h"
#include "engine/wait_indicator.h"
#include "platform/wait_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vxtest {

class DocumentFileTest : public ::testing::Test {
protected:
    using Bytes = std::vector<std::uint8_t>;

    void SetUp() override
    {
        vx::WaitProgress = 0;
        vx::WaitCancelable = false;
    }
    void TearDown() override { doc.reset(); }

    // A 16-bit mono recording of `frames` frames of noise at 8000 Hz.
    void write(vx::SampleIndex frames, const std::string& name = "doc.wav")
    {
        path = dir.file(name);
        original = NoiseSamples(frames * 2, 2, std::uint32_t(frames));
        originalFile = WaveBytes(vx::MakePcmFormat(8000, 2), original);
        WriteFile(path, originalFile);
    }
    vx::tFileSpeechEdit& open()
    {
        window = SourceWindowFake{};
        doc = std::make_unique<vx::tFileSpeechEdit>(path);
        doc->Owner = &window;
        window.shown = doc.get();
        doc->StartScan(0, doc->DataSize, false);
        return *doc;
    }
    void select(vx::SampleIndex start, vx::SampleIndex length)
    {
        doc->SelStart = start;
        doc->SetSelLength(length);
    }
    // The document's data as a whole wave file.
    Bytes documentFile() const
    {
        return WaveBytes(vx::MakePcmFormat(8000, 2), Bytes(doc->Data, doc->Data + doc->DataSize));
    }
    // Frames 20000..23000 replaced by noise, in memory only (a same-length edit: the journal road).
    void smallEdit()
    {
        const Bytes noise = NoiseSamples(2 * 3000, 2, 77);
        select(20000, 3000);
        ASSERT_TRUE(doc->EditSelection(noise.data(), 3000));
    }

    TempDir dir;
    std::shared_ptr<plat::HeadlessWaitWindows> windows = std::make_shared<plat::HeadlessWaitWindows>();
    vx::PlainMainWindow main;
    plat::ScopedWaitWindows installedWindows{windows};
    vx::ScopedMainWindow mainLink{&main};
    SourceWindowFake window;
    std::string path;
    Bytes original;
    Bytes originalFile;
    std::unique_ptr<vx::tFileSpeechEdit> doc;
};

} // namespace vxtest
