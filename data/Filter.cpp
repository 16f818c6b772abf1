/*
 * Turns filter text into SQL in two passes. Tokenize cuts the text into tokens closed by an End
 * token, then TParser walks them by recursive descent, with a separate method for each level of
 * precedence. SQL text travels up through the Sql parameters, while literals go straight into the
 * result's Params, so operands must be parsed in the order in which their placeholders stand in
 * the condition. A false return with ErrStr set ends the whole parse, and ParseFilter then hands
 * back an empty result.
 */
#include "data/Filter.h"

#include <QList>

namespace {

enum class TTok { End, Ident, Text, Number, Op, LParen, RParen, And, Or, Not };

struct TToken {
    TTok Kind = TTok::End;
    // Holds the content without its quotes or brackets; for 'Lobby''s' it is Lobby's.
    QString Text;
    // Counted from 1, for use in messages.
    int Pos = 0;
};

// Stops at the first piece that fits no token; Out then keeps the tokens read so far and has no
// End token, so the list must not be parsed after a false return.
bool Tokenize(const QString &S, QList<TToken> &Out, QString &ErrStr) {
    int I = 0;
    const int N = int(S.size());
    auto IsIdentStart = [](QChar C) { return C.isLetter() || C == QLatin1Char('_'); };
    auto IsIdentChar = [](QChar C) { return C.isLetterOrNumber() || C == QLatin1Char('_'); };
    while (I < N) {
        const QChar C = S.at(I);
        if (C.isSpace()) {
            ++I;
            continue;
        }
        TToken T;
        T.Pos = I + 1;
        if (C == QLatin1Char('\'')) {
            QString Value;
            ++I;
            bool Closed = false;
            while (I < N) {
                if (S.at(I) == QLatin1Char('\'')) {
                    // A doubled quote inside a text stands for one quote and does not close it.
                    // This has to be tested before the closing case, or 'Lobby''s' would end after
                    // Lobby.
                    if (I + 1 < N && S.at(I + 1) == QLatin1Char('\'')) {
                        Value += QLatin1Char('\'');
                        I += 2;
                        continue;
                    }
                    ++I;
                    Closed = true;
                    break;
                }
                Value += S.at(I++);
            }
            if (!Closed) {
                ErrStr = QStringLiteral("The filter has a text without its closing quote!");
                return false;
            }
            T.Kind = TTok::Text;
            T.Text = Value;
        } else if (C == QLatin1Char('[')) {
            // Everything up to the next ']' is the name, spaces included. The keyword test is
            // skipped here, so [Not] names a field where a bare Not is the operator.
            const int Close = int(S.indexOf(QLatin1Char(']'), I + 1));
            if (Close < 0) {
                ErrStr = QStringLiteral("The filter has a field name without its closing ']'!");
                return false;
            }
            T.Kind = TTok::Ident;
            T.Text = S.mid(I + 1, Close - I - 1);
            I = Close + 1;
        } else if (C.isDigit() || ((C == QLatin1Char('-') || C == QLatin1Char('.')) && I + 1 < N &&
                                   S.at(I + 1).isDigit())) {
            // Takes digits and dots without judging them: 1.2.3 becomes one token here and is
            // refused later by Operand. A minus sign belongs to the number, since there is no
            // arithmetic, and must have a digit right after it.
            int J = I + 1;
            while (J < N && (S.at(J).isDigit() || S.at(J) == QLatin1Char('.')))
                ++J;
            T.Kind = TTok::Number;
            T.Text = S.mid(I, J - I);
            I = J;
        } else if (IsIdentStart(C)) {
            int J = I + 1;
            while (J < N && IsIdentChar(S.at(J)))
                ++J;
            T.Text = S.mid(I, J - I);
            // Keywords match in any case, while T.Text keeps the spelling of the user for messages
            // and field lookup.
            const QString Upper = T.Text.toUpper();
            T.Kind = Upper == QLatin1String("AND")   ? TTok::And
                     : Upper == QLatin1String("OR")  ? TTok::Or
                     : Upper == QLatin1String("NOT") ? TTok::Not
                                                     : TTok::Ident;
            I = J;
        } else if (C == QLatin1Char('(') || C == QLatin1Char(')')) {
            T.Kind = C == QLatin1Char('(') ? TTok::LParen : TTok::RParen;
            T.Text = C;
            ++I;
        } else if (C == QLatin1Char('=') || C == QLatin1Char('<') || C == QLatin1Char('>')) {
            QString Op = C;
            // Joins two characters only for <=, >= and <>. A '=' always stands alone, so "=="
            // gives two tokens and fails in the parser. The operator is later copied into the SQL
            // as it is, which is sound only while this branch can produce nothing but the six
            // comparison operators.
            if (I + 1 < N && C != QLatin1Char('=') &&
                (S.at(I + 1) == QLatin1Char('=') ||
                 (C == QLatin1Char('<') && S.at(I + 1) == QLatin1Char('>'))))
                Op += S.at(I + 1);
            T.Kind = TTok::Op;
            T.Text = Op;
            I += int(Op.size());
        } else {
            ErrStr = QStringLiteral("The filter has an unexpected character '%1' at position %2!")
                         .arg(C)
                         .arg(I + 1);
            return false;
        }
        Out.append(T);
    }
    // The parser has no bounds checks of its own: it relies on this last token, which matches no
    // rule and is therefore never taken.
    TToken End;
    End.Pos = N + 1;
    Out.append(End);
    return true;
}

class TParser {
public:
    // Keeps references only, so the tokens, the fields and the result must outlive the parser.
    TParser(const QList<TToken> &Tokens, const QList<TFieldDef> &Fields, TSqlFilter &Out)
        : FTokens(Tokens), FFields(Fields), FOut(Out) {}

    bool Parse(QString &ErrStr) {
        QString Sql;
        if (!Expr(Sql, ErrStr))
            return false;
        // Tokens left after a complete expression are an error; in "A = 1 B = 2" the parse stops
        // at B.
        if (Peek().Kind != TTok::End)
            return Unexpected(ErrStr);
        FOut.Condition = Sql;
        return true;
    }

private:
    const TToken &Peek() const { return FTokens.at(FPos); }
    const TToken &Take() { return FTokens.at(FPos++); }

    bool Unexpected(QString &ErrStr) const {
        const TToken &T = Peek();
        ErrStr = T.Kind == TTok::End
                     ? QStringLiteral("The filter ends too early!")
                     : QStringLiteral("The filter has an unexpected '%1' at position %2!")
                           .arg(T.Text)
                           .arg(T.Pos);
        return false;
    }

    // A chain "a OR b OR c" becomes one flat SQL chain in one pair of parentheses: nested
    // pairs would grow the engine's parser stack with every term.
    bool Expr(QString &Sql, QString &ErrStr) {
        return Chain(TTok::Or, QStringLiteral(" OR "), Sql, ErrStr);
    }

    bool AndExpr(QString &Sql, QString &ErrStr) {
        return Chain(TTok::And, QStringLiteral(" AND "), Sql, ErrStr);
    }

    // Reads one or more terms of the next tighter level, which is what makes AND bind before OR:
    // "A = 1 OR B = 2 AND C = 3" becomes (("A" = ?) OR (("B" = ?) AND ("C" = ?))) for integer
    // fields. A single term is passed up without extra parentheses.
    bool Chain(TTok Joiner, const QString &Word, QString &Sql, QString &ErrStr) {
        QStringList Terms;
        do {
            // From the second round on, the loop condition has seen a joiner, and it must be
            // consumed before the next term.
            if (!Terms.isEmpty())
                Take();
            QString Term;
            if (!(Joiner == TTok::Or ? AndExpr(Term, ErrStr) : NotExpr(Term, ErrStr)))
                return false;
            Terms << Term;
        } while (Peek().Kind == Joiner);
        Sql = Terms.size() == 1 ? Terms[0] : QLatin1Char('(') + Terms.join(Word) + QLatin1Char(')');
        return true;
    }

    // Entering a NOT or a parenthesis: one level deeper, refused beyond the bound.
    bool Deeper(QString &ErrStr) {
        // FDepth is raised before descending, so nested NOTs and parentheses share one count and
        // the 17th open level is refused. The callers lower it again only on success, as a failure
        // ends the parse.
        if (++FDepth <= MaxFilterDepth)
            return true;
        ErrStr = QStringLiteral("The filter nests deeper than %1 levels!").arg(MaxFilterDepth);
        return false;
    }

    bool NotExpr(QString &Sql, QString &ErrStr) {
        if (Peek().Kind == TTok::Not) {
            Take();
            QString Inner;
            if (!Deeper(ErrStr) || !NotExpr(Inner, ErrStr))
                return false;
            --FDepth;
            Sql = QStringLiteral("(NOT %1)").arg(Inner);
            return true;
        }
        return Primary(Sql, ErrStr);
    }

    const TFieldDef *FindField(const QString &Name) const {
        for (const TFieldDef &F : FFields)
            if (F.Name.compare(Name, Qt::CaseInsensitive) == 0)
                return &F;
        return nullptr;
    }

    // One operand as SQL; IsField tells a bare field from a literal.
    bool Operand(QString &Sql, bool &IsField, QString &ErrStr) {
        const TToken &T = Peek();
        IsField = false;
        switch (T.Kind) {
        case TTok::Ident: {
            // The SQL gets the declared name F->Name and not the typed text, so a name that is not
            // in the field list cannot reach the statement.
            const TFieldDef *F = FindField(T.Text);
            if (!F) {
                ErrStr = QStringLiteral("The filter names the field \"%1\" that the table does "
                                        "not have!")
                             .arg(T.Text);
                return false;
            }
            Take();
            IsField = true;
            Sql = F->Type == TFieldType::String
                      ? QStringLiteral("IFNULL(%1, '')").arg(QuoteIdentifier(F->Name))
                      : QuoteIdentifier(F->Name);
            return true;
        }
        case TTok::Text:
            FOut.Params.append(Take().Text);
            Sql = QStringLiteral("?");
            return true;
        case TTok::Number: {
            const QString Text = Take().Text;
            bool Ok = false;
            // Whole numbers are bound as integers. Text that does not fit one, such as 2.5 or a
            // value beyond 64 bits, is tried as a double, and 1.2.3 fails both.
            const qlonglong Whole = Text.toLongLong(&Ok);
            if (Ok) {
                FOut.Params.append(Whole);
            } else {
                const double Real = Text.toDouble(&Ok);
                if (!Ok) {
                    ErrStr = QStringLiteral("The filter has a bad number \"%1\"!").arg(Text);
                    return false;
                }
                FOut.Params.append(Real);
            }
            Sql = QStringLiteral("?");
            return true;
        }
        default:
            return Unexpected(ErrStr);
        }
    }

    bool Primary(QString &Sql, QString &ErrStr) {
        if (Peek().Kind == TTok::LParen) {
            Take();
            if (!Deeper(ErrStr) || !Expr(Sql, ErrStr))
                return false;
            if (Peek().Kind != TTok::RParen)
                return Unexpected(ErrStr);
            Take();
            --FDepth;
            Sql = QStringLiteral("(%1)").arg(Sql);
            return true;
        }
        // Counts comparisons and lone fields, not parentheses. The count runs over the whole
        // filter and is never lowered, so the 201st term is refused wherever it stands.
        if (++FTerms > MaxFilterTerms) {
            ErrStr = QStringLiteral("The filter has more than %1 terms!").arg(MaxFilterTerms);
            return false;
        }
        QString Left;
        bool LeftIsField = false;
        if (!Operand(Left, LeftIsField, ErrStr))
            return false;
        if (Peek().Kind != TTok::Op) {
            if (!LeftIsField) {
                ErrStr = QStringLiteral("The filter has a value without a comparison!");
                return false;
            }
            // A lone field: true when set and not zero.
            Sql = QStringLiteral("(IFNULL(%1, 0) <> 0)").arg(Left);
            return true;
        }
        const QString Op = Take().Text;
        QString Right;
        bool RightIsField = false;
        if (!Operand(Right, RightIsField, ErrStr))
            return false;
        // The three values are filled in by one arg call, so a percent sign in a field name is not
        // taken for a placeholder of the next substitution.
        Sql = QStringLiteral("(%1 %2 %3)").arg(Left, Op, Right);
        return true;
    }

    const QList<TToken> &FTokens;
    const QList<TFieldDef> &FFields;
    TSqlFilter &FOut;
    int FPos = 0;
    int FDepth = 0;
    int FTerms = 0;
};

} // namespace

// Doubling the inner quotes keeps a name from ending the identifier early: a"b becomes "a""b".
QString QuoteIdentifier(const QString &Name) {
    QString Inner = Name;
    Inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + Inner + QLatin1Char('"');
}

bool ParseFilter(const QString &Filter, const QList<TFieldDef> &Fields, TSqlFilter &Out,
                 QString &ErrStr) {
    // A blank filter succeeds with an empty condition, which ReadRows takes as no WHERE clause.
    Out = TSqlFilter();
    if (Filter.trimmed().isEmpty())
        return true;
    if (Filter.size() > MaxFilterLength) {
        ErrStr = QStringLiteral("The filter is longer than %1 characters!").arg(MaxFilterLength);
        return false;
    }
    QList<TToken> Tokens;
    if (!Tokenize(Filter, Tokens, ErrStr))
        return false;
    TParser Parser(Tokens, Fields, Out);
    if (!Parser.Parse(ErrStr)) {
        // Literals may already have been added to Params when a later token fails, so the result
        // is emptied again.
        Out = TSqlFilter();
        return false;
    }
    return true;
}
