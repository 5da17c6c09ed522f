#pragma once
// A main window on a scratch program folder, with a small document window kind that shows a real
// source document (a wave file written by the test) the way the source window does.

#include "editor/bookm_sp_graph.h"
#include "editor/child_form.h"
#include "engine/file_speech_edit.h"

#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <vector>

namespace vxtest {

// A 16-bit mono wave file of the samples.
void WriteWave(const QString& path, const std::vector<std::int16_t>& samples, std::uint32_t rate = 8000);
std::vector<std::int16_t> Ramp(int count);
QByteArray FileBytes(const QString& path);

class TestGraph : public vx::tBookmSpGraph {
public:
    using vx::tBookmSpGraph::tBookmSpGraph;
    void DrawData(int, int) override {}
    void SetViewMode(std::uint8_t mode) override { lastViewMode = mode; }
    int lastViewMode = -1;
};

class TestSourceForm : public vx::tBookmChildForm {
    Q_OBJECT
public:
    explicit TestSourceForm(vx::tSpeechBlock* document);
    void Undo() override { ++undos; }
    void GetLinkedRange(vx::SampleIndex& start, vx::SampleIndex& length) override
    {
        start = 0xFFFFFFFF;
        length = 0;
    }
    void UpdateCaption() override {}
    void LanguageChanged() override { ++languageChanges; }
    void UpdateStatusTexts() override {}
    void GotoBookmark(int) override {}
    void AddBookmark(const std::string& name) override;
    TestGraph* graph() const { return static_cast<TestGraph*>(Graph); }

    int undos = 0;
    int languageChanges = 0;
};

// Stands for a spectrum window in the key rules (they go by the class name).
class TSpectrumForm : public TestSourceForm {
    Q_OBJECT
public:
    using TestSourceForm::TestSourceForm;
};

// The program's folder in a temporary directory, with the language files copied in.
class ProgramFolder {
public:
    explicit ProgramFolder(bool withLanguages = true);
    QString path() const { return dir_.path() + QStringLiteral("/prog/"); }
    QString exe() const { return path() + QStringLiteral("_Vexaphone_3D"); }

private:
    QTemporaryDir dir_;
};

} // namespace vxtest
