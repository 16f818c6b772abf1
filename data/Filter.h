#pragma once
// Filter expressions of the table store ("NOT PATH", "GRP = 3", "GRPNAME = 'Lobby''s'") turned
// into a parameterised SQL condition. Field names are checked against the table's fields and
// every literal becomes a bound parameter, so text typed by a user never becomes SQL.
//
// Grammar: expr := and {OR and}; and := not {AND not}; not := NOT not | primary;
// primary := '(' expr ')' | operand [op operand]; operand := field | [field name] | 'text' |
// number; op := = <> < > <= >=. A lone field is true when it holds a non-zero value.
// String fields compare as empty text when they hold no value, as the grids show them.
#include "common/DataSet.h"

#include <QString>
#include <QVariantList>

struct TSqlFilter {
    QString Condition;   // SQL text with '?' placeholders; empty for "no filter"
    QVariantList Params; // bound in order
};

// Bounds of a filter: its length in characters, how deep parentheses and NOTs nest, and how
// many comparisons it holds. Filters of the program are a few terms long; the bounds keep a
// hostile or mistaken one from exhausting the stack or the engine.
inline constexpr int MaxFilterLength = 4096;
inline constexpr int MaxFilterDepth = 16;
inline constexpr int MaxFilterTerms = 200;

// Parses Filter against Fields. False with a message naming the problem (unknown field,
// unterminated text, unexpected token, a bound above exceeded).
bool ParseFilter(const QString &Filter, const QList<TFieldDef> &Fields, TSqlFilter &Out,
                 QString &ErrStr);

// A double-quoted SQL identifier ("Table-pilist", "Stop No"), inner quotes doubled.
QString QuoteIdentifier(const QString &Name);
