/*
 * Looks up texts in tables that are parsed on first use and then kept, with all languages already
 * merged into one hash per table. Text asks Table for the merged hash; Table reads each language's
 * file, runs it through Parse and lets preferred languages overwrite the others. The search root,
 * the languages and the merged tables are shared by the whole process. Changing the root or the
 * languages empties the cache, so the next look-up reads the files again.
 */
#include "installer/system/StringTable.h"

#include <map>
#include <algorithm>

#include <QFile>

// The tables are compiled into the installer's library; referencing the
// resource's initialiser keeps it linked in.
static void InitInstallerResources()
{
    // The macro declares a function of the global namespace, so this call can't move into the
    // unnamed namespace below.
    Q_INIT_RESOURCE(installer);
}

namespace {
struct TableStore {
    QString root = QStringLiteral(":/installer/strings");
    QStringList languages{QStringLiteral("en")};
    // A map keeps its elements in place when others are added, so the pointers Table returns
    // survive the loading of further tables. Clearing it ends them.
    std::map<QString, QHash<QString, QString>> merged;
};

TableStore& Store()
{
    static TableStore store;
    return store;
}

// Reads one quoted string starting at text[i] == '"'; i ends past the quote.
bool ReadQuoted(QString const& text, qsizetype& i, QString& out)
{
    out.clear();
    ++i;
    while (i < text.size()) {
        const QChar c = text[i++];
        if (c == u'"')
            return true;
        if (c != u'\\') {
            out.append(c);
            continue;
        }
        // A backslash as the very last character has nothing to escape; the text counts as
        // unterminated.
        if (i >= text.size())
            return false;
        const QChar e = text[i++];
        switch (e.unicode()) {
        case 'n': out.append(u'\n'); break;
        case 't': out.append(u'\t'); break;
        case 'r': out.append(u'\r'); break;
        default: out.append(e); break; // \" \\ and anything else stand for themselves
        }
    }
    return false;
}

void SkipBlanksAndComments(QString const& text, qsizetype& i)
{
    while (i < text.size()) {
        if (text[i].isSpace()) {
            ++i;
        } else if (text.mid(i, 2) == u"/*") {
            const qsizetype end = text.indexOf(u"*/", i + 2);
            i = end < 0 ? text.size() : end + 2;
        } else if (text.mid(i, 2) == u"//") {
            const qsizetype end = text.indexOf(u'\n', i + 2);
            i = end < 0 ? text.size() : end + 1;
        } else {
            return;
        }
    }
}
} // namespace

QHash<QString, QString> StringTable::Parse(QString const& text)
{
    QHash<QString, QString> entries;
    qsizetype i = 0;
    while (true) {
        SkipBlanksAndComments(text, i);
        if (i >= text.size())
            break;
        QString key, value;
        // The checks run in order and each later one needs ok, so i stays near the place where an
        // entry went wrong.
        bool ok = text[i] == u'"' && ReadQuoted(text, i, key);
        if (ok) {
            SkipBlanksAndComments(text, i);
            ok = i < text.size() && text[i] == u'=';
            ++i;
        }
        if (ok) {
            SkipBlanksAndComments(text, i);
            ok = i < text.size() && text[i] == u'"' && ReadQuoted(text, i, value);
        }
        if (ok) {
            SkipBlanksAndComments(text, i);
            ok = i < text.size() && text[i] == u';';
        }
        if (ok) {
            // When a key occurs twice in one table, the later value replaces the earlier one.
            entries.insert(key, value);
            ++i;
            continue;
        }
        // A malformed entry: skip to the end of its statement.
        const qsizetype end = text.indexOf(u';', i);
        if (end < 0)
            break;
        // In "a" = b; "c" = "d"; the first entry fails at b, reading resumes behind its semicolon,
        // and "c" is still found.
        i = end + 1;
    }
    return entries;
}

void StringTable::SetLanguages(QStringList const& languages)
{
    Store().languages = languages;
    // Tables merged for the former languages would otherwise go on being returned.
    Store().merged.clear();
}

void StringTable::SetSearchRoot(QString const& root)
{
    Store().root = root;
    Store().merged.clear();
}

QHash<QString, QString> const* StringTable::Table(QString const& table)
{
    // A static local is initialised once, so the resources are registered before the first file is
    // opened and not again.
    static const bool resourcesReady = (InitInstallerResources(), true);
    (void)resourcesReady;
    TableStore& store = Store();
    auto found = store.merged.find(table);
    if (found != store.merged.end())
        return &found->second;
    // From the least preferred language to the most preferred, English the
    // least of all, so that the most preferred text wins.
    QStringList order;
    for (QString const& language : store.languages)
        if (!order.contains(language.toLower()))
            order.append(language.toLower());
    if (!order.contains(QStringLiteral("en")))
        order.append(QStringLiteral("en"));
    // The languages "ja", "de" become "ja", "de", "en" and, reversed, "en", "de", "ja". Japanese
    // is inserted last and wins, while keys it lacks keep the German or English text.
    std::reverse(order.begin(), order.end());
    QHash<QString, QString> merged;
    for (QString const& language : order) {
        QFile file(store.root + u'/' + language + QStringLiteral(".lproj/") + table + QStringLiteral(".strings"));
        // A language without this table is no error; the texts of the others remain.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // At most 1,048,576 bytes are read; an entry beyond that is not seen.
        const QByteArray bytes = file.read(1 << 20);
        const QHash<QString, QString> entries = Parse(QString::fromUtf8(bytes));
        for (auto e = entries.cbegin(); e != entries.cend(); ++e)
            merged.insert(e.key(), e.value());
    }
    // A table found in no language is kept too, as an empty hash, so its files are not tried
    // again.
    return &store.merged.emplace(table, std::move(merged)).first->second;
}

QString StringTable::Text(QString const& key)
{
    // The key doubles as the missing text, so a gap in the tables shows up as the key itself.
    return Text(key, QString::fromLatin1(kDefaultTable), key);
}

QString StringTable::Text(QString const& key, QString const& table, QString const& missingText)
{
    QHash<QString, QString> const* entries = Table(table);
    const auto found = entries->constFind(key);
    return found == entries->cend() ? missingText : found.value();
}

QString StringTable::Format(QString const& key, QString const& argument)
{
    return Text(key).arg(argument);
}
