// Wave data between a source document and the clipboard: images from other programs are parsed
// and bounded, a copy round-trips through a paste, a cancelled copy leaves the clipboard alone.

#include "engine/file_speech_edit.h"
#include "engine/main_window_link.h"
#include "engine/source_clipboard.h"
#include "engine/tests/source_window_fake.h"
#include "engine/tests/wave_fixture.h"
#include "engine/wait_indicator.h"
#include "platform/clipboard.h"
#include "platform/wait_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

using namespace vx;
using Bytes = std::vector<std::uint8_t>;

namespace {

// These overwrite a 32- or 16-bit header field in host byte order; the parse cases use them to
// damage a good image.
void putU32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void putU16(Bytes& b, std::size_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// The third argument counts data bytes, not frames. The result is a 44-byte header followed by
// noise samples for that rate and block align.
Bytes canonical(std::uint32_t rate, int align, SampleIndex bytes)
{
    return vxtest::WaveBytes(MakePcmFormat(rate, std::uint16_t(align)), vxtest::NoiseSamples(bytes, align, 3));
}

} // namespace

class SourceClipboardTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Clearing the clipboard lets the paste test start with nothing to paste.
        WaitProgress = 0;
        QGuiApplication::clipboard()->clear();
    }
    void cleanup()
    {
        // The document goes before the next test's state. The hook is cleared so that a lambda
        // capturing one test's locals cannot run later.
        doc_.reset();
        windows_->onExec = nullptr;
    }

    void imagesFromOtherProgramsAreParsedWithinTheirBytes()
    {
        const Bytes good = canonical(8000, 2, 1000);
        auto w = ParseClipboardWave(good);
        QVERIFY(w.has_value());
        QCOMPARE(w->DataSize, SampleIndex(1000));
        QCOMPARE(w->DataOffset, SampleIndex(44));
        QVERIFY(std::memcmp(w->Data(), good.data() + 44, 1000) == 0);

        struct Case {
            const char* name;
            std::function<void(Bytes&)> damage;
            SampleIndex dataSize; // -1: refused
        };
        // Damaged fields by offset: 40 is the data size, 22 the channels, 32 the block align, 34
        // the bits per sample, 20 the format tag, 16 the fmt size and 36 the data chunk id. An
        // oversized data size is cut to the 1000 bytes present, and 501 bytes is cut to 500, a
        // whole number of 2-byte samples.
        const Case cases[] = {
            {"truncated header", [](Bytes& b) { b.resize(30); }, -1},
            {"empty", [](Bytes& b) { b.clear(); }, -1},
            {"data size past the end", [](Bytes& b) { putU32(b, 40, 0xFFFFFFF0); }, 1000},
            {"cut inside a sample", [](Bytes& b) { b.resize(44 + 501); }, 500},
            {"stereo", [](Bytes& b) { putU16(b, 22, 2); }, -1},
            {"24-bit",
             [](Bytes& b) {
                 putU16(b, 32, 3);
                 putU16(b, 34, 24);
             },
             -1},
            {"float", [](Bytes& b) { putU16(b, 20, 3); }, -1},
            {"huge fmt chunk", [](Bytes& b) { putU32(b, 16, 0xFFFFFFF0); }, -1},
            {"no data chunk", [](Bytes& b) { std::memcpy(b.data() + 36, "junk", 4); }, -1},
        };
        for (const Case& c : cases) {
            Bytes b = good;
            c.damage(b);
            const auto parsed = ParseClipboardWave(b);
            if (c.dataSize < 0) {
                QVERIFY2(!parsed.has_value(), c.name);
            } else {
                QVERIFY2(parsed.has_value(), c.name);
                QVERIFY2(parsed->DataSize == c.dataSize, c.name);
                // Every accepted image must keep its data inside the bytes it holds.
                QVERIFY2(parsed->DataOffset + parsed->DataSize <= SampleIndex(parsed->Image.size()), c.name);
            }
        }
    }

    void cutThenPasteBackThroughTheClipboard()
    {
        // Cutting 2500 of 16000 frames leaves 13500. The cut is an EditSelection that passes the
        // selection's own samples with a length of 0. Pasting into the empty selection at 3000
        // restores the bytes and selects the 2500 pasted frames. The modified count reaches 2.
        tFileSpeechEdit& doc = open(8000, 2, 16000);
        const Bytes original(doc.Data, doc.Data + doc.DataSize);
        doc.SelStart = 3000;
        doc.SetSelLength(2500);
        QVERIFY(CopySelectionToClipboard(doc));
        QCOMPARE(PasteEnabledFor(doc), std::optional<bool>(true));
        QVERIFY(doc.EditSelection(doc.Data + doc.SelStart * 2, 0));
        QCOMPARE(doc.FrameCount, SampleIndex(13500));
        doc.SetSelLength(0);
        QVERIFY(PasteFromClipboard(doc));
        QVERIFY(Bytes(doc.Data, doc.Data + doc.DataSize) == original);
        QCOMPARE(doc.SelLength, SampleIndex(2500));
        QCOMPARE(window_.modified, 2);
    }

    void pasteFollowsTheFormatAndLeavesAnUnparsableImageAlone()
    {
        tFileSpeechEdit& doc = open(8000, 2, 16000);
        QCOMPARE(PasteEnabledFor(doc), std::optional<bool>(false)); // nothing there

        // A wave at 11025 Hz does not match the 8000 Hz document. Paste is reported as disabled
        // and refused, and the data is kept.
        const Bytes other = canonical(11025, 2, 400);
        plat::Clipboard::setWaveImage(other.data(), std::int64_t(other.size()));
        QCOMPARE(PasteEnabledFor(doc), std::optional<bool>(false));
        const Bytes before(doc.Data, doc.Data + doc.DataSize);
        QVERIFY(!PasteFromClipboard(doc));
        QVERIFY(Bytes(doc.Data, doc.Data + doc.DataSize) == before);

        const Bytes junk(20, 'x');
        plat::Clipboard::setWaveImage(junk.data(), std::int64_t(junk.size()));
        // An image that cannot be parsed yields an empty optional rather than false.
        QCOMPARE(PasteEnabledFor(doc), std::optional<bool>());
        QVERIFY(!PasteFromClipboard(doc));
        QCOMPARE(window_.modified, 0);
    }

    void aCancelledCopyLeavesTheClipboardAsItWas()
    {
        tFileSpeechEdit& doc = open(44100, 2, 3 * 44100);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        std::atomic<plat::HeadlessWaitWindow*> wait{nullptr};
        // The hook waits for the wait window, cancels it, then waits until the worker sees the
        // cancel, so the cancel always lands in the middle of the copy.
        windows_->onExec = [&](plat::HeadlessWaitWindow& w) { wait = &w; };
        doc.MoverPieceHook = [&] {
            while (wait.load() == nullptr)
                std::this_thread::yield();
            wait.load()->cancel();
            while (!doc.WorkerCancel.load())
                std::this_thread::yield();
        };
        doc.SelStart = 0;
        doc.SetSelLength(doc.FrameCount);
        QVERIFY(!CopySelectionToClipboard(doc));
        QVERIFY(!plat::Clipboard::hasWaveImage());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

private:
    tFileSpeechEdit& open(std::uint32_t rate, int align, SampleIndex frames)
    {
        const std::string path = dir_.file("clip.wav");
        // frames * align converts frames to data bytes for the fixture.
        vxtest::WriteFile(path, canonical(rate, align, frames * align));
        window_ = vxtest::SourceWindowFake{};
        doc_ = std::make_unique<tFileSpeechEdit>(path);
        doc_->Owner = &window_;
        window_.shown = doc_.get();
        // Starts the scan over the whole data, as opening a document does.
        doc_->StartScan(0, doc_->DataSize, false);
        return *doc_;
    }

    vxtest::TempDir dir_;
    std::shared_ptr<plat::HeadlessWaitWindows> windows_ = std::make_shared<plat::HeadlessWaitWindows>();
    PlainMainWindow main_;
    // These installers are declared after what they point to, so they are destroyed first.
    plat::ScopedWaitWindows installedWindows_{windows_};
    ScopedMainWindow mainLink_{&main_};
    vxtest::SourceWindowFake window_;
    // Declared last, so the document is destroyed before the window fake it points to.
    std::unique_ptr<tFileSpeechEdit> doc_;
};

QTEST_MAIN(SourceClipboardTest)
#include "source_clipboard_test.moc"
