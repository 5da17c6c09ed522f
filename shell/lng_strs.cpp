/*
 * Keeps the language lines behind a shared mutex: readers take a shared lock, writers an exclusive
 * one, and each public method locks before calling a lower-case helper that assumes the lock is
 * held. A load reads the whole file as UTF-8, splits it into lines and passes them to setLines,
 * which copies them as they are or, once sorted, inserts each at its binary-search place. Lookups
 * scan the lines in order; the sort is not used to find keys. LngStrs() returns the one list, and
 * InstallLngStrs() hands it to the engine as its text lookup.
 */
#include "shell/lng_strs.h"

#include "shell/start_up.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <mutex>

namespace vx {

namespace {

bool lessNoCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; }

QStringList splitLines(const QString& text)
{
    QString body = text;
    // A leading byte order mark is dropped so that the first line's key still matches.
    if (body.startsWith(QChar(0xFEFF)))
        body.remove(0, 1);
    QStringList lines;
    if (body.isEmpty())
        return lines;
    // Line breaks as the platform's string lists read them: CR LF, LF or CR alone.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lines = body.split(QLatin1Char('\n'));
    // A final line break ends the last line rather than starting an empty one: "a\nb\n" gives two
    // lines.
    if (body.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    return lines;
}

} // namespace

void tLngStrs::LoadFromFile(const QString& path)
{
    QFile file(path);
    // The message speaks the language in force, whose lines are still here.
    if (!file.open(QIODevice::ReadOnly))
        throw ELanguageFileError(LanguageText("CannotReadLanguageFile", {QDir::toNativeSeparators(path)}));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ELanguageFileError(LanguageText("CannotReadLanguageFile", {QDir::toNativeSeparators(path)}));
    SetLines(splitLines(QString::fromUtf8(bytes)));
}

void tLngStrs::SetLines(const QStringList& lines)
{
    std::unique_lock lock(mutex_);
    setLines(lines);
}

void tLngStrs::setLines(const QStringList& lines)
{
    if (!sorted_) {
        lines_ = lines;
        return;
    }
    lines_.clear();
    for (const QString& line : lines) {
        // Only lines that match whole, without regard to case, are duplicates: "OK=yes" after
        // "Ok=Yes" is dropped, but "OK=No" is kept.
        const auto at = std::lower_bound(lines_.begin(), lines_.end(), line, lessNoCase);
        if (at != lines_.end() && at->compare(line, Qt::CaseInsensitive) == 0)
            continue; // a sorted list ignores duplicates
        lines_.insert(at, line);
    }
}

QStringList tLngStrs::Lines() const
{
    std::shared_lock lock(mutex_);
    return lines_;
}

int tLngStrs::Count() const
{
    std::shared_lock lock(mutex_);
    return static_cast<int>(lines_.size());
}

bool tLngStrs::Sorted() const
{
    std::shared_lock lock(mutex_);
    return sorted_;
}

void tLngStrs::SetSorted(bool sorted)
{
    std::unique_lock lock(mutex_);
    if (sorted && !sorted_)
        std::stable_sort(lines_.begin(), lines_.end(), lessNoCase); // duplicates stay until a load
    sorted_ = sorted;
}

int tLngStrs::indexOfName(const QString& key) const
{
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const QString& line = lines_[i];
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without "=" never matches, and the key ends at the first "=", so "A=b=c" gives
        // "b=c" for key "A".
        if (eq >= 0 && QStringView(line).left(eq).compare(key, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int tLngStrs::IndexOfName(const QString& key) const
{
    std::shared_lock lock(mutex_);
    return indexOfName(key);
}

QString tLngStrs::Values(const QString& key) const
{
    std::shared_lock lock(mutex_);
    const int i = indexOfName(key);
    if (i < 0)
        return {};
    const QString& line = lines_[i];
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}

std::optional<QString> tLngStrs::CaptionText(const QString& key) const
{
    std::shared_lock lock(mutex_);
    const int i = indexOfName(key);
    if (i < 0)
        return std::nullopt;
    const QString& line = lines_[i];
    return CutToCharacters(line.mid(line.indexOf(QLatin1Char('=')) + 1), kLngTextMaxLength);
}

std::string tLngStrs::Text(std::string_view key) const
{
    return Values(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))).toStdString();
}

tLngStrs& LngStrs()
{
    static tLngStrs list;
    return list;
}

void InstallLngStrs() { SetTextLookup(&LngStrs()); }

QString CutToCharacters(const QString& text, int count)
{
    qsizetype units = 0;
    // Counts code points, not UTF-16 units: for "a", then one character outside the Basic
    // Multilingual Plane, then "b", with count 2, the loop takes 1 and then 2 units and keeps the
    // first three; an unpaired surrogate counts as one character.
    for (int chars = 0; chars < count && units < text.size(); ++chars)
        units += (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate()) ? 2 : 1;
    return text.left(units);
}

} // namespace vx
