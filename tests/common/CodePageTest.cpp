/*
 * All 256 byte values must survive decoding and re-encoding, while a character that code page 1252
 * lacks becomes a question mark.
 */
#include "common/CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, RoundTripsEveryByteAndMarksForeignCharacters) {
    QByteArray All;
    for (int B = 0; B < 256; ++B)
        All.append(char(B));
    EXPECT_EQ(ToCp1252(FromCp1252(All)), All);
    EXPECT_EQ(FromCp1252(QByteArray("\x80\x9F", 2)), QString::fromUtf8("€Ÿ"));
    EXPECT_EQ(ToCp1252(QString::fromUtf8("Ä€ж")), QByteArray("\xC4\x80?", 3));
}
