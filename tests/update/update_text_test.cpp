/*
 * Tests, without any network, the three steps that turn versions and server answers into text and
 * numbers. makeQuery packs the program number, a version and the system into one string, readReply
 * judges an answer by its status, its first word and whether it was cut, and skipNumber turns an
 * offered version into the number that is remembered. That number comes back to makeQuery as the
 * skipped version of a later check, so the two must join version parts in the same way.
 */
#include "update/UpdateCheckText.h"

#include <gtest/gtest.h>

using namespace UpdateCheckText;
using Verdict = UpdateCheckReply::Verdict;

TEST(UpdateQuery, FieldsFromVersionSkippedVersionAndSystem)
{
    struct Case {
        int major, minor, bug;
        int64_t skipped;
        const char *system;
        const char *query;
    };
    // "1500101L1102" is program 1500, version 1.0.1 joined to 101, the letter L, and system 11.2
    // as 11 and 02. The system field is four digits wide: "12" is filled up to 1200, and a text
    // without a number gives 0000.
    const Case cases[] = {
        {1, 0, 1, 0, "11.2", "1500101L1102"},
        // A skipped version is reported only when it is newer than the running one.
        {1, 0, 1, 102, "11.2", "1500102L1102"},
        {1, 0, 1, 101, "11.2", "1500101L1102"},
        {1, 0, 1, 50, "11.2", "1500101L1102"},
        // Longer version texts are cut to three characters, not rounded.
        {1, 0, 1, 1100, "11.2", "1500110L1102"},
        {1, 10, 0, 0, "11.2", "1500110L1102"},
        {1, 0, 1, MaxSkippedVersion, "11.2", "1500429L1102"},
        {1, 0, 1, 0, "10.9", "1500101L1009"},
        {1, 0, 1, 0, "22.04", "1500101L2204"},
        {1, 0, 1, 0, "12", "1500101L1200"},
        {1, 0, 1, 0, "unknown", "1500101L0000"},
        {1, 0, 1, 0, "", "1500101L0000"},
        {1, 0, 1, 0, "123.4", "1500101L1230"},
    };
    for (const Case &c : cases) {
        const UpdateCheckQuery q = makeQuery(
            {1500, c.major, c.minor, c.bug, c.skipped, QStringLiteral("L"), QString::fromLatin1(c.system)});
        EXPECT_EQ(q.text(), QLatin1String(c.query))
            << c.major << '.' << c.minor << '.' << c.bug << " skipped " << c.skipped << " on " << c.system;
    }
    // A short program number is padded with zeros to four digits, so the fields after it keep
    // their positions.
    EXPECT_EQ(makeQuery({42, 1, 0, 1, 0, QStringLiteral("L"), QStringLiteral("11.2")}).programNumber,
              QStringLiteral("0042"));
}

TEST(UpdateReply, OnlyAFirstWordOfASuccessfulAnswerCanOffer)
{
    const QByteArray html = "<!DOCTYPE html>\n<html><body>1.0.2</body></html>";
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        bool cut;
        Verdict verdict;
        const char *version;
        int64_t skip;
    };
    // The word ends at a blank, tab or line end. A cut body is harmless once that end has been
    // seen, but a word that runs up to the cut may be incomplete and cannot be used.
    const Case cases[] = {
        {"LATEST", 200, "LATEST", false, Verdict::Latest, "", 0},
        {"any case", 200, "latest", false, Verdict::Latest, "", 0},
        {"more after a blank", 200, "LATEST x", false, Verdict::Latest, "", 0},
        {"line end", 200, "LATEST\n", false, Verdict::Latest, "", 0},
        {"CRLF", 200, "LATEST\r\n", false, Verdict::Latest, "", 0},
        {"version", 200, "1.0.2", false, Verdict::NewVersion, "1.0.2", 102},
        {"version and more", 200, "1.0.2 more", false, Verdict::NewVersion, "1.0.2", 102},
        {"version and tab", 200, "1.0.2\thttps://elsewhere.example/", false, Verdict::NewVersion, "1.0.2",
         102},
        {"joined, not padded", 200, "1.0.10", false, Verdict::NewVersion, "1.0.10", 1010},
        {"letters end the number", 200, "2.0b3", false, Verdict::NewVersion, "2.0b3", 20},
        {"no digits", 200, "beta", false, Verdict::NewVersion, "beta", 0},
        {"other success", 203, "1.0.2", false, Verdict::NewVersion, "1.0.2", 102},
        {"cut after the word", 200, "1.0.2 " + QByteArray(4090, 'x'), true, Verdict::NewVersion, "1.0.2",
         102},
        {"empty", 200, "", false, Verdict::Unusable, "", 0},
        {"leading blank", 200, " 1.0.2", false, Verdict::Unusable, "", 0},
        {"error page", 404, "1.0.2 Not Found", false, Verdict::Unusable, "", 0},
        {"error saying LATEST", 500, "LATEST", false, Verdict::Unusable, "", 0},
        {"redirect", 302, "1.0.2", false, Verdict::Unusable, "", 0},
        {"HTML", 200, html, false, Verdict::Unusable, "", 0},
        {"tag glued to a version", 200, "1.0.2<br>", false, Verdict::Unusable, "", 0},
        {"word cut short", 200, QByteArray(MaxReplyBytes, '1'), true, Verdict::Unusable, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateCheckReply r = readReply(c.status, c.body, c.cut);
        EXPECT_EQ(r.verdict, c.verdict);
        EXPECT_EQ(r.version, QString::fromLatin1(c.version));
        // A problem text is present exactly when the answer is unusable.
        EXPECT_EQ(r.problem.isEmpty(), c.verdict != Verdict::Unusable) << r.problem.toStdString();
        // The number has a meaning just for an offered version. Parts are joined as written, so
        // 1.0.10 becomes 1010, and reading stops at a letter, so 2.0b3 becomes 20.
        if (c.verdict == Verdict::NewVersion) {
            EXPECT_EQ(skipNumber(r.version), c.skip);
        }
    }
}

TEST(UpdateReply, SkippedNumberFitsTheSettingsField)
{
    // Joined, the parts are 4294967295, which is the limit itself. The longer number after it must
    // stop at the limit and not wrap around. A leading sign is not a digit and gives 0.
    EXPECT_EQ(skipNumber(QStringLiteral("4.294.967.295")), MaxSkippedVersion);
    EXPECT_EQ(skipNumber(QStringLiteral("99999999999999999999999")), MaxSkippedVersion);
    EXPECT_EQ(skipNumber(QStringLiteral("-1.0")), 0);
    EXPECT_EQ(skipNumber(QStringLiteral("+1.0")), 0);
    EXPECT_EQ(skipNumber(QStringLiteral("1e5")), 1);
}
