#pragma once
// The language list: the lines of the chosen language file, through which every part of the
// program looks up its texts. A key is found on the first line whose part before the first "="
// equals it without regard to case; the value is everything after that "=". Once the first
// language has been applied the list is kept sorted by whole lines (without regard to case),
// and later loads then drop lines that equal an earlier one without regard to case.

#include "engine/text_lookup.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <shared_mutex>
#include <stdexcept>

namespace vx {

// A language file that cannot be read; the text names it and gives the system's reason.
class ELanguageFileError : public std::runtime_error {
public:
    explicit ELanguageFileError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Longest caption or hint that the language relabelling sets.
constexpr int kLngTextMaxLength = 255;

class tLngStrs : public ITextLookup {
public:
    // Replaces the lines by those of the UTF-8 file; on failure the old lines stay and
    // ELanguageFileError is thrown.
    void LoadFromFile(const QString& path);
    // Replaces the lines, following the same rules as a load.
    void SetLines(const QStringList& lines);
    QStringList Lines() const;
    int Count() const;

    bool Sorted() const;
    void SetSorted(bool sorted);

    // Index of the first line holding the key, or -1.
    int IndexOfName(const QString& key) const;
    // The whole value; empty when the key is missing.
    QString Values(const QString& key) const;
    // The value cut to kLngTextMaxLength characters; nothing when the key is missing.
    std::optional<QString> CaptionText(const QString& key) const;

    // Language text for the engine and the other subsystems (UTF-8); empty when missing.
    std::string Text(std::string_view key) const override;

private:
    int indexOfName(const QString& key) const; // caller holds the lock
    void setLines(const QStringList& lines); // caller holds the lock

    mutable std::shared_mutex mutex_;
    QStringList lines_;
    bool sorted_ = false;
};

// The program's language list; every text lookup of the program goes to it once installed.
tLngStrs& LngStrs();
// Makes LngStrs() the engine's text lookup (engine/text_lookup.h).
void InstallLngStrs();

// `text` cut to its first `count` characters (a character is a whole code point).
QString CutToCharacters(const QString& text, int count);

} // namespace vx
