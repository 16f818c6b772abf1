// What is wrong with a command's arguments, found by comparing them with the command's usage
// text ("SITE GROUP CAR --to TARGET [--size MIB] [--usb-drivers]"). The usage text is the one
// description of a command's arguments, so every command, old or new, gets its usage errors named
// without code of its own.
#include "cli/Cli.h"

#include <QRegularExpression>

namespace Cli {

namespace {

struct TUsageGrammar {
    QStringList Required;          // positional placeholders outside brackets, in order
    QStringList Optional;          // positional placeholders inside brackets
    bool Variadic = false;         // the last positional repeats ("SRC.png...")
    QMap<QString, bool> Options;   // "--to" -> takes a value
    QMap<QString, QString> Values; // "--to" -> "TARGET"
    QStringList RequiredOptions;   // options outside brackets
    bool Alternatives = false;     // "A | B" at the top level: no option is required
};

// The usage text split into words: quoted values stay whole and brackets stand alone.
QStringList UsageWords(const QString &Usage) {
    QStringList Words;
    QString Word;
    bool Quoted = false;
    auto Flush = [&] {
        if (!Word.isEmpty())
            Words << Word;
        Word.clear();
    };
    for (const QChar C : Usage) {
        if (C == QLatin1Char('"'))
            Quoted = !Quoted;
        if (!Quoted && C.isSpace()) {
            Flush();
        } else if (!Quoted && (C == QLatin1Char('[') || C == QLatin1Char(']'))) {
            Flush();
            Words << QString(C);
        } else {
            Word += C;
        }
    }
    Flush();
    return Words;
}

bool IsOptionWord(const QString &Word) {
    return Word.startsWith(QStringLiteral("--")) && Word.size() > 2;
}

TUsageGrammar ReadUsage(const QString &Usage) {
    TUsageGrammar G;
    const QStringList Words = UsageWords(Usage);
    int Depth = 0;
    for (int I = 0; I < Words.size(); ++I) {
        const QString &W = Words[I];
        if (W == QLatin1String("[")) {
            ++Depth;
        } else if (W == QLatin1String("]")) {
            Depth = qMax(0, Depth - 1);
        } else if (W == QLatin1String("|")) {
            if (Depth == 0)
                G.Alternatives = true;
        } else if (IsOptionWord(W)) {
            // The word after an option is its value unless it closes the option's bracket or is
            // an option or an alternative itself.
            const bool Valued = I + 1 < Words.size() && !IsOptionWord(Words[I + 1]) &&
                                Words[I + 1] != QLatin1String("]") &&
                                Words[I + 1] != QLatin1String("[") &&
                                Words[I + 1] != QLatin1String("|");
            G.Options.insert(W, Valued);
            if (Depth == 0)
                G.RequiredOptions << W;
            if (Valued)
                G.Values.insert(W, Words[++I]);
        } else {
            if (W.endsWith(QStringLiteral("...")) || W.endsWith(QChar(0x2026)))
                G.Variadic = true;
            (Depth == 0 ? G.Required : G.Optional) << W;
        }
    }
    return G;
}

// Placeholders that stand for whole numbers.
bool IsNumberPlaceholder(const QString &Name) {
    static const QRegularExpression Numbers(QStringLiteral("^(CAR|W|H|X|Y|LEFT|TOP|N)$"));
    return Numbers.match(Name).hasMatch();
}

} // namespace

QString UsageProblem(const QString &Usage, const QStringList &Args) {
    const TUsageGrammar G = ReadUsage(Usage);
    QStringList Positional, Given;
    for (int I = 0; I < Args.size(); ++I) {
        const QString &A = Args[I];
        if (!IsOptionWord(A)) {
            Positional << A;
            continue;
        }
        if (!G.Options.contains(A))
            return QStringLiteral("unknown option '%1'").arg(A);
        Given << A;
        if (G.Options.value(A) && ++I >= Args.size())
            return QStringLiteral("%1 needs a value").arg(A);
    }
    if (Positional.size() < G.Required.size())
        return QStringLiteral("missing argument %1").arg(G.Required[Positional.size()]);
    const qsizetype Most = G.Required.size() + G.Optional.size();
    if (!G.Variadic && Positional.size() > Most)
        return QStringLiteral("unexpected argument '%1'").arg(Positional[Most]);
    if (!G.Alternatives)
        for (const QString &Option : G.RequiredOptions)
            if (!Given.contains(Option))
                return QStringLiteral("missing option %1").arg(Option);
    const QStringList Names = G.Required + G.Optional;
    for (qsizetype I = 0; I < Positional.size() && I < Names.size(); ++I) {
        bool IsNumber = false;
        Positional[I].toInt(&IsNumber);
        if (IsNumberPlaceholder(Names[I]) && !IsNumber)
            return QStringLiteral("%1 must be a whole number, not '%2'")
                .arg(Names[I], Positional[I]);
    }
    static const QRegularExpression Colour(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    for (qsizetype I = 0; I + 1 < Args.size(); ++I)
        if (G.Values.value(Args[I]) == QLatin1String("RRGGBB") &&
            !Colour.match(Args[I + 1]).hasMatch())
            return QStringLiteral("%1 needs a colour as RRGGBB, not '%2'")
                .arg(Args[I], Args[I + 1]);
    return QStringLiteral("an argument's value is not valid");
}

} // namespace Cli
