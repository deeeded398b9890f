// Reading a decode request from the bytes another program sends: a table of
// requests and of what is no request, then many damaged requests and random
// bytes, none of which may crash the reader or slip a bad value past it.

#include "app/FolderNames.h"
#include "recordings/IpcRequest.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <iterator>
#include <random>

namespace {

struct Expected {
    QString frequency;
    double startTime;
    QString path;
    QString pathProblem; // empty: none
};

struct Case {
    QByteArray bytes;
    std::optional<Expected> expected;
};

const QString NotAbsolute = QStringLiteral("the path is not absolute");

TEST(IpcRequestReader, ReadsOneRequestAndNothingElse)
{
    const Case cases[] = {
        {"DEMOD\t7102.5 USB\t3786912000.75\t/rec/a.wav",
         Expected{"7102.5 USB", 3786912000.75, "/rec/a.wav", {}}},
        // The keyword in any case; fields may be empty.
        {"demod\t\t\t/rec/a.wav", Expected{"", 0, "/rec/a.wav", {}}},
        // The frequency loses control characters and line separators.
        {"DEMOD\t7102.5\r\n\x01 USB\xe2\x80\xa8\t0\t/rec/a.wav", Expected{"7102.5 USB", 0, "/rec/a.wav", {}}},
        // The start time is the number the field begins with, or 0.
        {"DEMOD\tf\t-5\t/a.wav", Expected{"f", -5, "/a.wav", {}}},
        {"DEMOD\tf\t12abc\t/a.wav", Expected{"f", 12, "/a.wav", {}}},
        {"DEMOD\tf\tsoon\t/a.wav", Expected{"f", 0, "/a.wav", {}}},
        {"DEMOD\tf\t1e12\t/a.wav", Expected{"f", 1, "/a.wav", {}}},
        {"DEMOD\tf\tinf\t/a.wav", Expected{"f", 0, "/a.wav", {}}},
        {"DEMOD\tf\t99999999999999999999\t/a.wav", Expected{"f", 0, "/a.wav", {}}},
        // The path is taken as sent: a line end belongs to it, UTF-8 is read.
        {"DEMOD\tf\t0\t/rec/a.wav\n", Expected{"f", 0, "/rec/a.wav\n", {}}},
        {"DEMOD\tf\t0\t/rec/\xc3\xa9t\xc3\xa9.wav",
         Expected{"f", 0, QStringLiteral("/rec/\u00e9t\u00e9.wav"), {}}},
        // A path that is no valid UTF-8 is shown with its undecodable bytes.
        {"DEMOD\tf\t0\t/rec/Empf\xe4nger.wav", Expected{"f", 0, QStringLiteral("/rec/Empf\\xe4nger.wav"),
                                                        QStringLiteral("the path is not valid UTF-8")}},
        // A request whose path names nothing is still a request, to be answered.
        {"DEMOD\tf\t0\trec/a.wav", Expected{"f", 0, "rec/a.wav", NotAbsolute}},
        {"DEMOD\tf\t0\t", Expected{"f", 0, "", NotAbsolute}},
        {QByteArray("DEMOD\tf\t0\t/rec/a.wav") + '\0' + "/etc/passwd",
         Expected{"f", 0, QStringLiteral("/rec/a.wav") + QChar(u'\0') + QStringLiteral("/etc/passwd"),
                  QStringLiteral("the path holds a NUL character")}},
        // No request.
        {"", std::nullopt},
        {"DEMOD\t7102\t0", std::nullopt},
        {"DEMOD\t7102\t0\t/a.wav\textra", std::nullopt},
        {"7102\tDEMOD\t0\t/a.wav", std::nullopt},
        {"DEMOD \t7102\t0\t/a.wav", std::nullopt},
        {"\nDEMOD\t7102\t0\t/a.wav", std::nullopt},
        {"DEMOD\t7102\t0\t/a.wavDEMOD\t7102\t0\t/a.wav", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        const std::optional<IpcRequest> r = parseIpcRequest(c.bytes);
        ASSERT_EQ(r.has_value(), c.expected.has_value());
        if (!r)
            continue;
        EXPECT_EQ(r->frequency, c.expected->frequency);
        EXPECT_EQ(r->startTime, c.expected->startTime);
        EXPECT_EQ(r->path, c.expected->path);
        EXPECT_EQ(r->pathProblem ? r->pathProblem->message : QString(), c.expected->pathProblem);
        if (r->pathProblem) {
            EXPECT_EQ(r->pathProblem->number, r->pathProblem->message.contains("UTF-8") ? EILSEQ : EINVAL);
        }
    }
}

// Requests read together, as sent one after another; whatever else stays as read.
TEST(IpcRequestReader, SplitsRequestsReadTogether)
{
    const QByteArray a = "DEMOD\t7102.5 USB\t3786912000\t/rec/a.wav";
    const QByteArray b = "demod\t\t\t/rec/b.wav";
    const QByteArray c = "DEMOD\tf\t0\trec/DEMOD";
    struct Split {
        QByteArray bytes;
        QList<QByteArray> requests;
    };
    const Split cases[] = {
        {a, {a}},
        {a + b, {a, b}},
        {a + b + a, {a, b, a}},
        // Each path is kept as sent, the keyword of the next excepted.
        {c + a, {c, a}},
        {a + '\n' + b, {a + '\n', b}},
        {"DEMOD\tf\t0\t" + b, {"DEMOD\tf\t0\t", b}},
        // A request alone whose path ends as the keyword does.
        {c, {c}},
        // Not all whole requests: left for the reader to refuse.
        {a + "DEMOD\t7102", {a + "DEMOD\t7102"}},
        {a + "\t" + b, {a + "\t" + b}},
        {a + "HELLO\t1\t2\t/b.wav", {a + "HELLO\t1\t2\t/b.wav"}},
        {"HELLO\t1\t2\t/a.wavDEMOD\t1\t2\t/b.wav", {"HELLO\t1\t2\t/a.wavDEMOD\t1\t2\t/b.wav"}},
        {"DEMOD\t1\t2\tEMOD\t1\t2\t/b.wav", {"DEMOD\t1\t2\tEMOD\t1\t2\t/b.wav"}},
        {"", {""}},
    };
    for (const Split &s : cases) {
        SCOPED_TRACE(s.bytes.toStdString());
        EXPECT_EQ(splitIpcRequests(s.bytes), s.requests);
    }
}

// What holds for any bytes at all.
void checkInvariants(const QByteArray &bytes)
{
    // Split or not, nothing read is lost or changed, and a split gives requests only.
    const QList<QByteArray> split = splitIpcRequests(bytes);
    ASSERT_EQ(split.join(), bytes) << bytes.toHex().toStdString();
    if (split.size() > 1) {
        for (const QByteArray &piece : split)
            ASSERT_TRUE(parseIpcRequest(piece).has_value()) << bytes.toHex().toStdString();
    }
    const std::optional<IpcRequest> r = parseIpcRequest(bytes);
    const QList<QByteArray> fields = bytes.split('\t');
    const bool isRequest = fields.size() == 4 && fields[0].toUpper() == "DEMOD";
    ASSERT_EQ(r.has_value(), isRequest) << bytes.toHex().toStdString();
    if (!r)
        return;
    for (const QChar c : r->frequency)
        ASSERT_FALSE(c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                     c.category() == QChar::Separator_Paragraph)
            << bytes.toHex().toStdString();
    ASSERT_TRUE(std::isfinite(r->startTime));
    ASSERT_LT(std::fabs(r->startTime), 1e15);
    const bool decodes = QFile::encodeName(QFile::decodeName(fields[3])) == fields[3];
    const bool usable = decodes && r->path.startsWith(u'/') && !r->path.contains(QChar(u'\0'));
    if (decodes || r->pathProblem->number != EILSEQ)
        ASSERT_EQ(r->path, QFile::decodeName(fields[3]));
    else
        ASSERT_EQ(r->path, undecodableName(fields[3]));
    ASSERT_EQ(!r->pathProblem.has_value(), usable) << bytes.toHex().toStdString();
}

TEST(IpcRequestReader, DamagedRequestsAndRandomBytes)
{
    // A fixed seed: a failure is found again on every run.
    std::mt19937 random(20240101);
    const auto below = [&](size_t n) { return size_t(random() % n); };
    const QByteArray seeds[] = {
        "DEMOD\t7102.5 USB\t3786912000.75\t/rec/a.wav",
        "demod\t\t-0.5\trec",
        "DEMOD\t\xe2\x80\xa8\x7f\t12.\t/\xff\xfe",
        "DEMOD\t7102\t0\t/rec/a.wavDEMOD\t7102\t0\t/rec/b.wav",
    };
    // Bytes that matter to the reader, and any byte.
    const char special[] = {'\t', '\0', '\n', '\r', '-', '+', '.', '/', '9', '\x80', '\xff', 'e'};
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes;
        if (round % 4 == 3) {
            bytes.resize(qsizetype(below(64)));
            for (char &b : bytes)
                b = char(random());
        } else {
            bytes = seeds[below(std::size(seeds))];
            for (size_t edits = 1 + below(6); edits > 0 && !bytes.isEmpty(); --edits) {
                const qsizetype at = qsizetype(below(size_t(bytes.size())));
                const char b = below(2) ? special[below(sizeof special)] : char(random());
                switch (below(3)) {
                case 0:
                    bytes[at] = b;
                    break;
                case 1:
                    bytes.insert(at, b);
                    break;
                default:
                    bytes.remove(at, qsizetype(1 + below(4)));
                }
            }
        }
        checkInvariants(bytes);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
