#include "platform/ini_file.h"

#include <QFile>
#include <QSaveFile>

namespace plat {

namespace {

bool sectionHeader(const QString& line, QString* name)
{
    if (!line.startsWith(QLatin1Char('[')))
        return false;
    const int close = line.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    if (name)
        *name = line.mid(1, close - 1);
    return true;
}

// Key and value of a key=value line: split at the first "=", nothing trimmed.
bool keyLine(const QString& line, QString* key, QString* value)
{
    if (sectionHeader(line, nullptr))
        return false;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    if (key)
        *key = line.left(eq);
    if (value)
        *value = line.mid(eq + 1);
    return true;
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool hasLineBreak(const QString& s) { return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')); }

} // namespace

IniFileError::IniFileError(const QString& text, const QString& writePath)
    : std::runtime_error(text.toStdString()), writePath_(writePath)
{
}

IniFile::IniFile(const QString& path) : path_(path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        parse(file.readAll());
}

IniFile IniFile::fromText(const QString& text)
{
    IniFile ini;
    ini.parse(text.toUtf8());
    return ini;
}

void IniFile::parse(const QByteArray& bytes)
{
    lines_.clear();
    raw_.clear();
    endings_.clear();
    boms_ = 0;
    static const QByteArray bom("\xEF\xBB\xBF");
    QByteArray body = bytes;
    while (body.startsWith(bom)) {
        ++boms_;
        body.remove(0, bom.size());
    }
    if (body.isEmpty())
        return;
    // Split on the bytes: a line break is one byte in UTF-8 and in whatever else a line holds.
    const QList<QByteArray> parts = body.split('\n');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QByteArray line = parts[i];
        const bool last = i + 1 == parts.size();
        QString ending = last ? QString() : QStringLiteral("\n");
        // One CR belongs to the line break; any other is part of the line's text.
        if (!last && line.endsWith('\r')) {
            line.chop(1);
            ending = QStringLiteral("\r\n");
        }
        lines_.push_back(QString::fromUtf8(line));
        raw_.push_back(line);
        endings_.push_back(ending);
    }
    // The last line break ends the last line; it does not start an empty one.
    if (body.endsWith('\n')) {
        lines_.pop_back();
        raw_.pop_back();
        endings_.pop_back();
    }
}

void IniFile::insertLine(std::size_t at, const QString& line, const QByteArray& raw)
{
    QString ending = QStringLiteral("\n");
    for (const QString& e : endings_)
        if (!e.isEmpty()) {
            ending = e; // the file's own kind of line break
            break;
        }
    // A line added after a last line without an ending gives that line one.
    if (at > 0 && at == lines_.size() && endings_.back().isEmpty())
        endings_.back() = ending;
    lines_.insert(lines_.begin() + std::ptrdiff_t(at), line);
    raw_.insert(raw_.begin() + std::ptrdiff_t(at), raw);
    endings_.insert(endings_.begin() + std::ptrdiff_t(at), ending);
}

void IniFile::replaceLine(std::size_t at, const QString& line, const QByteArray& raw)
{
    // The same text again keeps the line's bytes: what was read as U+FFFD is not written so.
    if (raw_[at] == raw || (lines_[at] == line && raw == line.toUtf8()))
        return;
    lines_[at] = line;
    raw_[at] = raw;
}

bool IniFile::storableValue(const QString& value) { return !hasLineBreak(value); }

int IniFile::findSection(const QString& section) const
{
    QString name;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (sectionHeader(lines_[i], &name) && sameName(name, section))
            return static_cast<int>(i);
    return -1;
}

int IniFile::sectionEnd(int header) const
{
    int i = header + 1;
    while (i < static_cast<int>(lines_.size()) && !sectionHeader(lines_[i], nullptr))
        ++i;
    return i;
}

int IniFile::findKey(int header, const QString& key) const
{
    const int end = sectionEnd(header);
    QString name;
    for (int i = header + 1; i < end; ++i)
        if (keyLine(lines_[i], &name, nullptr) && sameName(name, key))
            return i;
    return -1;
}

QString IniFile::value(const QString& section, const QString& key, const QString& fallback) const
{
    const int header = findSection(section);
    if (header < 0)
        return fallback;
    const int line = findKey(header, key);
    if (line < 0)
        return fallback;
    QString result;
    keyLine(lines_[line], nullptr, &result);
    return result;
}

QByteArray IniFile::rawValue(const QString& section, const QString& key) const
{
    const int header = findSection(section);
    const int line = header < 0 ? -1 : findKey(header, key);
    if (line < 0)
        return {};
    const QByteArray& raw = raw_[std::size_t(line)];
    // The key is text the program wrote or compared, so its "=" is the line's first.
    return raw.mid(raw.indexOf('=') + 1);
}

bool IniFile::contains(const QString& section, const QString& key) const
{
    const int header = findSection(section);
    return header >= 0 && findKey(header, key) >= 0;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    if (hasLineBreak(value))
        throw IniFileError(QStringLiteral("The value of \"%1\" holds a line break").arg(key));
    const QString line = key + QLatin1Char('=') + value;
    setLine(section, key, line, line.toUtf8());
}

void IniFile::setRawValue(const QString& section, const QString& key, const QByteArray& value)
{
    if (value.contains('\n') || value.contains('\r'))
        throw IniFileError(QStringLiteral("The value of \"%1\" holds a line break").arg(key));
    const QByteArray raw = key.toUtf8() + '=' + value;
    setLine(section, key, QString::fromUtf8(raw), raw);
}

void IniFile::setLine(const QString& section, const QString& key, const QString& line, const QByteArray& raw)
{
    if (hasLineBreak(section) || section.contains(QLatin1Char(']')))
        throw IniFileError(QStringLiteral("Invalid section name \"%1\"").arg(section));
    if (key.isEmpty() || hasLineBreak(key) || key.contains(QLatin1Char('=')) || key.startsWith(QLatin1Char('[')))
        throw IniFileError(QStringLiteral("Invalid key name \"%1\"").arg(key));

    const int header = findSection(section);
    if (header < 0) {
        if (!lines_.empty() && !lines_.back().isEmpty())
            insertLine(lines_.size(), QString(), {});
        const QString head = QLatin1Char('[') + section + QLatin1Char(']');
        insertLine(lines_.size(), head, head.toUtf8());
        insertLine(lines_.size(), line, raw);
        return;
    }
    const int existing = findKey(header, key);
    if (existing >= 0) {
        replaceLine(std::size_t(existing), line, raw);
        return;
    }
    // After the section's last key, so blank lines that part it from the next stay there.
    int at = header + 1;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (keyLine(lines_[i], nullptr, nullptr))
            at = i + 1;
    insertLine(std::size_t(at), line, raw);
}

QString IniFile::text() const
{
    QString out(boms_, QChar(0xFEFF));
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i];
        out += endings_[i];
    }
    return out;
}

QByteArray IniFile::bytes() const
{
    QByteArray out;
    for (int i = 0; i < boms_; ++i)
        out += "\xEF\xBB\xBF";
    for (std::size_t i = 0; i < raw_.size(); ++i) {
        out += raw_[i];
        out += endings_[i].toLatin1();
    }
    return out;
}

void IniFile::save() const
{
    if (path_.isEmpty())
        throw IniFileError(QStringLiteral("The settings have no file name"));
    // A new file beside the old one, on disk before it takes the old one's place.
    QSaveFile file(path_);
    const QByteArray bytes = this->bytes();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw IniFileError(QStringLiteral("Cannot write \"%1\": %2").arg(path_, file.errorString()), path_);
}

void IniFile::saveAs(const QString& path)
{
    path_ = path;
    save();
}

} // namespace plat
