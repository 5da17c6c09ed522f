#pragma once
// What a document needs of the window that shows it. Implemented by the editor's document windows.

namespace vx {

class IDocumentWindow {
public:
    virtual ~IDocumentWindow() = default;
};

} // namespace vx
