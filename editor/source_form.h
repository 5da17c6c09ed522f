#pragma once
// The source window: one opened wave file shown as a waveform. Samples are selected, edited and
// undone here, bookmarks of views and selections are kept here, and the spectrum windows made
// from its selections are owned by it and close before it. It owns and frees its document.

#include "editor/child_form.h"
#include "platform/scoped_service.h"

namespace plat {
class FileWatch;
}

#include <string>

namespace vx {

class tFileSpeechEdit;
class tSourceGraph;
class TSourceForm;
class TSpectrumForm;

// What a source window needs of the shell above it.
class ISourceFormHost {
public:
    virtual ~ISourceFormHost() = default;
    // Records a file in the recent-file list.
    virtual void AddRecentFile(const std::string& fileName) { (void)fileName; }
    // The play button shows the picture of the ticked play mode.
    virtual void UpdatePlayButton() {}
};

// nullptr: no shell (tests, or before the main window exists). Returns the host it replaced.
ISourceFormHost* SetSourceFormHost(ISourceFormHost* host);
using ScopedSourceFormHost = plat::ScopedService<&SetSourceFormHost>;
ISourceFormHost* SourceFormHost();

// A view and a selection of the document, kept with a bookmark name. Every later edit of the
// document shifts the four positions, so that the bookmark keeps pointing at the same sound.
class BookmarkRange : public TBookmarkRecord {
public:
    SampleIndex ViewStart = 0; // first visible sample
    SampleIndex ViewEnd = 0; // first visible + visible count
    SampleIndex SelStart = 0;
    SampleIndex SelEnd = 0; // selection start + length
};

class TSourceForm : public tBookmChildForm {
    Q_OBJECT
public:
    // Takes ownership of the document (opened and scanned). The opener shows the window
    // (plat::MdiArea::addChild); the first window of the main window opens maximized.
    explicit TSourceForm(tFileSpeechEdit* ADocument);
    ~TSourceForm() override;

    tFileSpeechEdit* SourceDocument() const;
    tSourceGraph* SourceGraph() const;

    void FormActivate(QObject* Sender);
    void FormDeactivate(QObject* Sender) override;
    void FormClose(QObject* Sender, TCloseAction& Action) override;
    void Undo() override;
    // The document's Save; then what another program did to the file meanwhile, which the
    // watch let pass while the save wrote, is told as any change from outside. A save that
    // another program's write stopped is told in a box of its own, with the edits kept unsaved.
    void Save() override;
    void ZoomAllY() override;
    void GetLinkedRange(SampleIndex& Start, SampleIndex& Length) override;
    void UpdateCaption() override;
    void LanguageChanged() override;
    void UpdateStatusTexts() override;
    void AddBookmark(const std::string& Name) override;
    void GotoBookmark(int Index) override;

    // IDocumentWindow: a sample edit moves the bookmarks with the sound.
    void ShiftBookmarks(const std::function<SampleIndex(SampleIndex)>& shift) override;

    BookmarkRange* Bookmark(int Index) const;

    // The Analysis command: analyses the selection into a new spectrum window owned by this one
    // (shown in this window's MDI area) and returns it; null when refused or not confirmed.
    // A selection too short for the analysis raises the spectrum document's length error.
    TSpectrumForm* StartAnalysis();

    // The watch on the document's file; another program's change is taken up once it settles.
    plat::FileWatch* FileWatch() const { return fileWatch_; }
    // Takes up another program's change of the file and tells the user, once per change: a
    // window without unsaved edits or spectrum windows shows the file as it is now (or says
    // why it cannot); one with them keeps its edits among the file's changed pages.
    void FollowOutsideChange();

protected:
    void activated() override;
    void shown() override;

private:
    void TellOutsideChange(tFileSpeechEdit& doc);
    // The graph, the undo list and the commands after the document followed its file.
    void ShowFollowedFile(tFileSpeechEdit& doc, bool reread);

    bool firstShow_ = true;
    plat::FileWatch* fileWatch_ = nullptr;
    bool followingChange_ = false; // a box about a change is open
    bool changeAgain_ = false; // and another change settled meanwhile
};

} // namespace vx
