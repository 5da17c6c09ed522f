#pragma once
// Settings and language files in the platform's ini format: "[section]" lines and key=value
// lines, section and key names compared without regard to case, keys and values taken exactly
// as they stand (a blank before "=" belongs to the key). The file is read as UTF-8, but every
// line the program does not change is written back byte for byte (paths in other encodings,
// invalid bytes), with its own ending and the byte-order marks at the start.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace plat {

// A file that could not be written (writePath() names it; the text adds the system's reason), or
// a name or value that the format cannot hold (writePath() empty).
class IniFileError : public std::runtime_error {
public:
    explicit IniFileError(const QString& text, const QString& writePath = {});
    QString text() const { return QString::fromUtf8(what()); }
    const QString& writePath() const { return writePath_; }

private:
    QString writePath_;
};

class IniFile {
public:
    IniFile() = default;
    // Reads the file (UTF-8). A missing or unreadable file reads as an empty one.
    explicit IniFile(const QString& path);

    static IniFile fromText(const QString& text);

    const QString& path() const { return path_; }

    // First matching key of the first matching section; `fallback` when there is none.
    QString value(const QString& section, const QString& key, const QString& fallback = {}) const;
    // The value's bytes as the file holds them (a path in another encoding); null when missing.
    QByteArray rawValue(const QString& section, const QString& key) const;
    bool contains(const QString& section, const QString& key) const;

    // Changes the first matching key in place, adds the key at the end of its section, or adds
    // the section at the end of the file. Throws IniFileError for names or values that the
    // format cannot hold (line breaks, "=" in a key, "]" in a section name).
    void setValue(const QString& section, const QString& key, const QString& value);
    // The same with the value's bytes, written as they are; the same rules for line breaks.
    void setRawValue(const QString& section, const QString& key, const QByteArray& value);
    // A value that setValue takes and value() gives back unchanged.
    static bool storableValue(const QString& value);

    // Writes the whole text to path() through a temporary file, so a failed write leaves the
    // old file as it was. Creates the file when missing; throws IniFileError on any failure.
    void save() const;
    void saveAs(const QString& path);

    // The contents as text (bytes that are not UTF-8 read as U+FFFD) and as the bytes save()
    // writes.
    QString text() const;
    QByteArray bytes() const;

private:
    void parse(const QByteArray& bytes);
    // Index of the section's header line, or -1.
    int findSection(const QString& section) const;
    // Index of the key's line in the section starting after `header`, or -1.
    int findKey(int header, const QString& key) const;
    // One past the last line of the section starting after `header`.
    int sectionEnd(int header) const;

    void setLine(const QString& section, const QString& key, const QString& line, const QByteArray& raw);
    void insertLine(std::size_t at, const QString& line, const QByteArray& raw);
    void replaceLine(std::size_t at, const QString& line, const QByteArray& raw);

    QString path_;
    int boms_ = 0; // the UTF-8 byte-order marks the file began with
    std::vector<QString> lines_; // decoded, for the lookups
    std::vector<QByteArray> raw_; // each line's bytes as read, or as last set
    std::vector<QString> endings_; // each line's own ending: "\n", "\r\n" or none (the last)
};

} // namespace plat
