// The whole-word decision on tone likelihoods built by hand: what it finds,
// how sure it says it is, and that its fast paths agree with the plain
// definitions they stand in for.
#include "alecodec.h"
#include "wordsearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace vantrel;

namespace {

// Likelihoods where each symbol's sent tone is `clear` above the others,
// except at `wrong` symbols, where another tone is `clear` above the sent one.
ToneLikelihoods likelihoodsOf(uint32_t word, const std::vector<int> &wrong, float clear, std::mt19937 &rng)
{
    const auto tones = tripleTones(word);
    ToneLikelihoods l{};
    for (int s = 0; s < 49; ++s) {
        const int sent = tones[static_cast<size_t>(s)];
        const bool misled = std::find(wrong.begin(), wrong.end(), s) != wrong.end();
        const int other = (sent + 1 + static_cast<int>(rng() % 7)) % 8;
        for (int t = 0; t < 8; ++t) {
            l.log[s][t] = t == (misled ? other : sent) ? 0.0f : t == sent ? -clear : -2 * clear;
            l.weight[s][t] = std::exp(l.log[s][t]);
        }
    }
    return l;
}

} // namespace

TEST(WordSearchTest, CodewordTonesAreTheTriplesTones)
{
    std::mt19937 rng(3);
    std::vector<uint32_t> words = {0, 0xFFFFFF, 0x800000, 0x000001, 0xAAAAAA, 0x555555};
    for (int i = 0; i < 2000; ++i)
        words.push_back(rng() & 0xFFFFFF);
    for (uint32_t w : words) {
        const auto fast = codewordTones(w);
        const auto plain = tripleTones(w);
        ASSERT_TRUE(std::equal(fast.begin(), fast.end(), plain.begin())) << std::hex << w;
    }
}

TEST(WordSearchTest, FindsTheWordThroughSymbolsThatPointElsewhere)
{
    // More and more symbols point at a tone that was not sent, each taking
    // bits of both halves and of different copies with it; with half of
    // them misleading, deciding each half apart from the bit ratios fails
    // about one time in eight. The word is still the likeliest; the search
    // finds it, weighs it exactly as the plain sum over its tones does, and
    // finds no other word as likely.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 50; ++trial) {
        const uint32_t word = rng() & 0xFFFFFF;
        std::vector<int> order(49);
        for (int s = 0; s < 49; ++s)
            order[static_cast<size_t>(s)] = s;
        std::shuffle(order.begin(), order.end(), rng);
        for (int misled : {0, 12, 24}) {
            const std::vector<int> wrong(order.begin(), order.begin() + misled);
            const ToneLikelihoods l = likelihoodsOf(word, wrong, 3.0f, rng);
            float a[24], b[24];
            halfRatios(l, a, b);
            const WordChoice c = searchWord(l, a, b, 5, 2, 6);
            ASSERT_TRUE(c.ok);
            EXPECT_EQ(c.word, word) << std::hex << word << std::dec << ", " << misled << " symbols misled";
            EXPECT_FLOAT_EQ(c.likelihood, wordLikelihood(l, word));
            EXPECT_LT(c.runnerUp, c.likelihood);
        }
    }
}

TEST(WordSearchTest, ChoosesAndWeighsOnlyTheWordsTheFilterAccepts)
{
    // Every symbol points first at the tone of a word whose last character
    // no station sends, and nearly as much at that of the word with the
    // character it was sent as. Unfiltered, the refused word wins; filtered,
    // the accepted one, its rivals only accepted words, while the refused
    // one is still reported as the likeliest of all.
    uint32_t refused = 0, sent = 0;
    ASSERT_TRUE(parseWordText("DATA AB7", sent));
    refused = (sent & ~0x7Fu) | 'a';
    ASSERT_TRUE(charactersAcceptable(sent));
    ASSERT_FALSE(charactersAcceptable(refused));
    const auto toneRefused = tripleTones(refused), toneSent = tripleTones(sent);
    ToneLikelihoods l{};
    for (size_t s = 0; s < 49; ++s)
        for (int t = 0; t < 8; ++t) {
            l.log[s][t] = t == toneRefused[s] ? 0.0f : t == toneSent[s] ? -0.2f : -4.0f;
            l.weight[s][t] = std::exp(l.log[s][t]);
        }
    float a[24], b[24];
    halfRatios(l, a, b);

    const WordChoice any = searchWord(l, a, b, 4, 2, 6);
    ASSERT_TRUE(any.ok);
    EXPECT_EQ(any.word, refused);
    EXPECT_GE(any.runnerUp, wordLikelihood(l, sent));
    EXPECT_EQ(any.anyRunnerUp, any.runnerUp);

    const WordChoice accepted = searchWord(l, a, b, 4, 2, 6, charactersAcceptable);
    ASSERT_TRUE(accepted.ok);
    EXPECT_EQ(accepted.word, sent);
    EXPECT_FLOAT_EQ(accepted.likelihood, wordLikelihood(l, sent));
    EXPECT_FLOAT_EQ(accepted.anyRunnerUp, wordLikelihood(l, refused));
    EXPECT_LT(accepted.runnerUp, accepted.likelihood);

    // A filter that accepts nothing the search meets leaves the likeliest
    // word of all, weighed against every other.
    const WordChoice none = searchWord(l, a, b, 4, 2, 6, [](uint32_t) { return false; });
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.word, refused);
    EXPECT_EQ(none.runnerUp, any.runnerUp);
}

TEST(WordSearchTest, ChaseListsDistinctCodewordsCheapestFirst)
{
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 1.5f);
    for (int trial = 0; trial < 200; ++trial) {
        const bool halfB = trial % 2;
        const uint32_t data = rng() & 0xFFF;
        const uint32_t sent = golayEncodeHalf(data) ^ (halfB ? 0xFFFu : 0u);
        float soft[24];
        for (int j = 0; j < 24; ++j)
            soft[j] = ((sent >> (23 - j)) & 1 ? 2.0f : -2.0f) + noise(rng);
        HalfChoice list[8];
        const int n = chaseList(soft, halfB, 6, list, 8);
        ASSERT_GT(n, 0);
        for (int i = 0; i < n; ++i) {
            // The cost is what the codeword's bits go against.
            const uint32_t cw = golayEncodeHalf(list[i].data) ^ (halfB ? 0xFFFu : 0u);
            float cost = 0;
            for (int j = 0; j < 24; ++j)
                if (((cw >> (23 - j)) & 1) != (soft[j] > 0))
                    cost += std::fabs(soft[j]);
            EXPECT_NEAR(list[i].cost, cost, 1e-3f);
            if (i > 0) {
                EXPECT_LE(list[i - 1].cost, list[i].cost);
            }
            for (int k = 0; k < i; ++k)
                EXPECT_NE(list[k].data, list[i].data);
        }
    }
}

TEST(WordSearchTest, ClearanceBoundsEveryOtherWord)
{
    // Where both halves as they stand are codewords, no other word is more
    // likely, by the bit ratios, than the clearance below it.
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (int trial = 0; trial < 100; ++trial) {
        const uint32_t word = rng() & 0xFFFFFF;
        const uint32_t sent[2] = {halfA(word), halfB(word)};
        float soft[2][24];
        for (int h = 0; h < 2; ++h)
            for (int j = 0; j < 24; ++j)
                soft[h][j] = ((sent[h] >> (23 - j)) & 1 ? 4.0f : -4.0f) + noise(rng);
        const float clear = clearance(soft[0], soft[1]);
        for (int h = 0; h < 2; ++h) {
            HalfChoice list[8];
            const int n = chaseList(soft[h], h == 1, 6, list, 8);
            ASSERT_GT(n, 0);
            if (list[0].cost > 0)
                continue; // the bits as they stand are no codeword: the bound does not apply
            for (int i = 1; i < n; ++i)
                EXPECT_GE(list[i].cost, clear - 1e-3f);
        }
    }
}
