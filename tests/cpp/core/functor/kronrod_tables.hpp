// The standard Gauss-Kronrod tables of 15 to 61 points (QUADPACK's, as GSL's QK rules use
// them), in QUADPACK's layout: non-negative Kronrod abscissae with the centre last, their
// Kronrod weights, and the Gauss weights of the odd entries (the centre's last for even half).
// Written as hexadecimal literals so that every bit is the reference's.
#pragma once

namespace kronrod {

// 15-point Kronrod rule with its 7-point Gauss rule
struct gk15 {
    // Counts the centre and one node of each symmetric pair, so the rule has 2 * 8 - 1 = 15
    // points. The extents below are written out and not derived from half, so all of them must
    // change together.
    static constexpr int half = 8;
    // Nodes on [-1, 1] in decreasing order. Entries 0 to 6 each stand for a pair at +x and -x,
    // while entry 7 is the centre and must be taken once: mirroring it too would count 16 points.
    static constexpr double xgk[8] = {
        0x1.fba009d4d09b1p-1, 0x1.e5f178e7c6229p-1, 0x1.bacf827b9bb3ep-1,
        0x1.7ba9f9be3a1d6p-1, 0x1.2c13a049dfa24p-1, 0x1.9f95df119fd62p-2,
        0x1.a98b2892e0c77p-3, 0x0p+0};
    // wgk[i] belongs to xgk[i] and applies to both signs. Twice the first seven entries plus the
    // centre's, about 0.2095, gives 2, the length of [-1, 1], up to rounding; a quick check after
    // any edit.
    static constexpr double wgk[8] = {
        0x1.77c5b67d5747p-6, 0x1.026cdaa7b61c4p-4, 0x1.ad384a34814c6p-4,
        0x1.200ed0f46e8c1p-3, 0x1.5a1f266e47d5cp-3, 0x1.85d6861c80eb1p-3,
        0x1.a2adbcbec9cd8p-3, 0x1.ad04f9087090fp-3};
    // wg[j] belongs to xgk[2 * j + 1], hence half / 2 = 4 entries. The centre's index 7 is odd, so
    // it is a Gauss node: wg[3], about 0.4180, counts once and the other three twice, 2 * 3 + 1 =
    // 7 points.
    static constexpr double wg[4] = {
        0x1.092f69f826d57p-3, 0x1.1e6b1713d8644p-2, 0x1.86fe74ee32b3dp-2,
        0x1.abfd7e03c2fa6p-2};
};

// 21-point Kronrod rule with its 10-point Gauss rule
struct gk21 {
    // 2 * 11 - 1 = 21 points. The centre stands at index 10, an even one, so unlike in the
    // 15-point rule it belongs to the Kronrod sum alone.
    static constexpr int half = 11;
    // The Gauss nodes are entries 1, 3, 5, 7 and 9. The even entries are the points Kronrod adds:
    // five pairs and the centre, 11 in all, so one set of function values serves both sums.
    static constexpr double xgk[11] = {
        0x1.fdc6c69272ae5p-1, 0x1.f2a3e062af2d8p-1, 0x1.dc3d9a4b011c6p-1,
        0x1.bae995e9cb2f3p-1, 0x1.8fc7574fa6c62p-1, 0x1.5bdb9228de198p-1,
        0x1.2021b401fc12p-1, 0x1.bbcc009016adcp-2, 0x1.2d755295ea137p-2,
        0x1.30e507891e27ap-3, 0x0p+0};
    // The last weight, about 0.1494, is used once and the ten before it twice. These weights
    // replace the Gauss weights and are not added to them, so entries 1, 3, 5, 7 and 9 have a
    // value here and another in wg.
    static constexpr double wgk[11] = {
        0x1.7f35bdbca883fp-7, 0x1.0ab76a4a94042p-5, 0x1.c08f7021999a2p-5,
        0x1.335ccd53722e5p-4, 0x1.7d711dddcb389p-4, 0x1.c00cbfda8818fp-4,
        0x1.f9d2b8f5d2ddep-4, 0x1.13e26d16948d4p-3, 0x1.2467b616c0e05p-3,
        0x1.2e91d6ff21eb5p-3, 0x1.321082b7cd10fp-3};
    // 11 / 2 rounds down to 5 entries, each counting for a pair: 10 points. The last one, about
    // 0.2955, goes with xgk[9] and not with the centre, so it is doubled like the others.
    static constexpr double wg[5] = {
        0x1.1115f8b62dc1fp-4, 0x1.32138c878efe5p-3, 0x1.c0b059d00bc31p-3,
        0x1.13baa7a559bfep-2, 0x1.2e9de7014d6efp-2};
};

// 31-point Kronrod rule with its 15-point Gauss rule
struct gk31 {
    // 2 * 16 - 1 = 31 points, with the centre at index 15.
    static constexpr int half = 16;
    // Order matters beyond the values: the Gauss nodes are found by their odd index, so moving one
    // entry would pair wg with the wrong abscissae.
    static constexpr double xgk[16] = {
        0x1.fefa284471223p-1, 0x1.f9da27c32e6dp-1, 0x1.ef7b7f0234d2ep-1,
        0x1.dfe24c4f8b448p-1, 0x1.cb6641bc8ea03p-1, 0x1.b248221fffd63p-1,
        0x1.94b1bbdbb28b7p-1, 0x1.72e6e181ab3c4p-1, 0x1.4d4f71e35996dp-1,
        0x1.245676f08f3a4p-1, 0x1.f0b94cd0dec85p-2, 0x1.939c69257d6b6p-2,
        0x1.325c3e695c106p-2, 0x1.9c0ba62ef04b5p-3, 0x1.9e4724daa6d9ep-4,
        0x0p+0};
    // Fifteen doubled entries and the centre's, about 0.1013, used once.
    static constexpr double wgk[16] = {
        0x1.606b2430691fp-8, 0x1.ebc7c97ad100fp-7, 0x1.a12688a63030dp-6,
        0x1.218eb0f435decp-5, 0x1.6d477c75a7046p-5, 0x1.b61ee2ef9bab7p-5,
        0x1.fbfb7d37c673ap-5, 0x1.1e1f5ae8e046p-4, 0x1.3ac6bb18ffcb1p-4,
        0x1.544c38a8f82f5p-4, 0x1.6ac28ca83cf6dp-4, 0x1.7d7250d880badp-4,
        0x1.8bd93e7ca79c3p-4, 0x1.96370e3230056p-4, 0x1.9cc0d76f2b149p-4,
        0x1.9f0c36a3b630fp-4};
    // The centre's index 15 = 2 * 7 + 1 is odd, so wg[7], about 0.2026, is its weight and counts
    // once: 2 * 7 + 1 = 15 points.
    static constexpr double wg[8] = {
        0x1.f7dc7227a291bp-6, 0x1.2038260b5d026p-4, 0x1.b6ec9635f1146p-4,
        0x1.1dd73b4963161p-3, 0x1.5484f30a86ed1p-3, 0x1.7d41fa76dc267p-3,
        0x1.96633f1fd02cep-3, 0x1.9ee1575f9c98p-3};
};

// 41-point Kronrod rule with its 20-point Gauss rule
struct gk41 {
    // 2 * 21 - 1 = 41 points, with the centre at index 20.
    static constexpr int half = 21;
    static constexpr double xgk[21] = {
        0x1.ff6a7373f8c5cp-1, 0x1.fc7b5a0c71cep-1, 0x1.f6883354d4953p-1,
        0x1.ed8dba7bd769fp-1, 0x1.e1b3811749b67p-1, 0x1.d31064173fd92p-1,
        0x1.c1ad7f8a53d29p-1, 0x1.ada0bd5efd6e7p-1, 0x1.970fab8fa510dp-1,
        0x1.7e1f37346a54ep-1, 0x1.62f00bcca07bdp-1, 0x1.45a8d3fa710dbp-1,
        0x1.2678cf03651c8p-1, 0x1.05905c13f7ff7p-1, 0x1.c63d4a1184386p-2,
        0x1.7eaccf15652c4p-2, 0x1.34ddef947687dp-2, 0x1.d281636928bcp-3,
        0x1.388936d3347c4p-3, 0x1.3973df98b86bp-4, 0x0p+0};
    // The centre's weight, about 0.0766, has no counterpart in wg, because index 20 is even.
    static constexpr double wgk[21] = {
        0x1.92dc5b1ae9a2ep-9, 0x1.19d04ae2253a2p-7, 0x1.df45334fee0c5p-7,
        0x1.4e0b094f0689bp-6, 0x1.a80d895892edcp-6, 0x1.004e3cec648eap-5,
        0x1.2bd41e8476f4p-5, 0x1.5559f6068dd56p-5, 0x1.7c64e12a20abcp-5,
        0x1.a15683dd277a7p-5, 0x1.c428868bd8602p-5, 0x1.e43d97b34c88cp-5,
        0x1.00a0ae6494b3ap-4, 0x1.0da8941a25caap-4, 0x1.192f59d244d1p-4,
        0x1.2309f6965eec2p-4, 0x1.2b223aa956842p-4, 0x1.317dd02afd144p-4,
        0x1.3615eb5b71c8p-4, 0x1.38d7ffbca307ep-4, 0x1.39c1ab089c29fp-4};
    // Ten pairs and no centre: wg[9], about 0.1527, goes with xgk[19], and all ten weights are
    // doubled.
    static constexpr double wg[10] = {
        0x1.209680274e8afp-6, 0x1.4c9b5ea53b67fp-5, 0x1.00b467df7e475p-4,
        0x1.5519fe196e24ap-4, 0x1.a1817a317a821p-4, 0x1.e41ff31573b48p-4,
        0x1.0db2c5db26dffp-3, 0x1.230348f34a535p-3, 0x1.31819b52c5992p-3,
        0x1.38d6c490a337p-3};
};

// 51-point Kronrod rule with its 25-point Gauss rule
struct gk51 {
    // 2 * 26 - 1 = 51 points, with the centre at index 25.
    static constexpr int half = 26;
    static constexpr double xgk[26] = {
        0x1.ff9f485a2697ep-1, 0x1.fdb9a4a51c2f7p-1, 0x1.f9dfd3e19a3bcp-1,
        0x1.f40d4b23b4175p-1, 0x1.ec58ccac15bfap-1, 0x1.e2cd9020c6b0cp-1,
        0x1.d76c2a780ae15p-1, 0x1.ca3c642223461p-1, 0x1.bb504e798b5d3p-1,
        0x1.aab8fe033d775p-1, 0x1.9882ea197a4cfp-1, 0x1.84bda14fdc6c2p-1,
        0x1.6f7f1416dbf85p-1, 0x1.58ddb0e88edd5p-1, 0x1.40ed40d81a8a2p-1,
        0x1.27c36f82fec31p-1, 0x1.0d7a81f68d10fp-1, 0x1.e45ad3f9e97d3p-2,
        0x1.abea2547fb738p-2, 0x1.71d72726b05d8p-2, 0x1.365d1aa5e0143p-2,
        0x1.f3707b1145cbdp-3, 0x1.7841a2a3c0f14p-3, 0x1.f740f7c98999ep-4,
        0x1.f82c22b846d25p-5, 0x0p+0};
    // The centre's weight here, about 0.0616, is near half of its Gauss weight, as the Kronrod sum
    // spreads the same total of 2 over about twice as many points.
    static constexpr double wgk[26] = {
        0x1.047d89a4f19ep-9, 0x1.6c81bc9fb9c7cp-8, 0x1.367172edab5f4p-7,
        0x1.b1b989c23838ap-7, 0x1.1408de847591p-6, 0x1.4ed028b0343eep-6,
        0x1.896102ca47518p-6, 0x1.c227d59f2b9c8p-6, 0x1.f880448c00bbp-6,
        0x1.168ba2b0b8f15p-5, 0x1.300e76857698dp-5, 0x1.485ddff46db07p-5,
        0x1.5f36df67f07dcp-5, 0x1.74c2866d8237bp-5, 0x1.8912ac794b08p-5,
        0x1.9bdfef6bdac8fp-5, 0x1.acf4ee4201a91p-5, 0x1.bc6cdd948e23bp-5,
        0x1.ca595b0c0afbcp-5, 0x1.d6865d0b2ef17p-5, 0x1.e0c92e09e2686p-5,
        0x1.e93aa193256bp-5, 0x1.eff0709ea609dp-5, 0x1.f4c3c6c2d093bp-5,
        0x1.f7926dc49b782p-5, 0x1.f87855f5314d7p-5};
    // wg[12] goes with xgk[25], the centre, and counts once: 2 * 12 + 1 = 25 points.
    static constexpr double wg[13] = {
        0x1.755a1bf835241p-7, 0x1.afccd36646f49p-6, 0x1.4f5fa2650dc2fp-5,
        0x1.c1c77e339dfb8p-5, 0x1.16af5d29931p-4, 0x1.48419d7047213p-4,
        0x1.74da0d03a823p-4, 0x1.9bcb95550b7c7p-4, 0x1.bc7f12e17567fp-4,
        0x1.d6759d2b4d1adp-4, 0x1.e94a725b474a6p-4, 0x1.f4b47ded39736p-4,
        0x1.f8877426815bep-4};
};

// 61-point Kronrod rule with its 30-point Gauss rule
struct gk61 {
    // 2 * 31 - 1 = 61 points, with the centre at index 30.
    static constexpr int half = 31;
    static constexpr double xgk[31] = {
        0x1.ffbc6bac0eb33p-1, 0x1.fe68d29f64696p-1, 0x1.fbb70eda843b7p-1,
        0x1.f7a35927355b1p-1, 0x1.f23c4d78b1377p-1, 0x1.eb87fc62f7b5dp-1,
        0x1.e3850c16bf174p-1, 0x1.da36e4828656fp-1, 0x1.cfa74df9673e9p-1,
        0x1.c3def97bef284p-1, 0x1.b6e39ab814acp-1, 0x1.a8bcd7f6a16eap-1,
        0x1.9975ed491c7efp-1, 0x1.891a1fa2fe827p-1, 0x1.77b354c0bb99ap-1,
        0x1.654ca8f944f8bp-1, 0x1.51f3861792da4p-1, 0x1.3db59b9c8042dp-1,
        0x1.289ff051ef6d5p-1, 0x1.12c0667d07155p-1, 0x1.f84cccbd8a5c6p-2,
        0x1.c9c338717ea9ap-2, 0x1.9a02c95b187adp-2, 0x1.692b6d7532f8fp-2,
        0x1.375ef72d6bbcdp-2, 0x1.04bf8ad8faef5p-2, 0x1.a2de107ae38bp-3,
        0x1.3b2026364c35ap-3, 0x1.a518e345e7929p-4, 0x1.a5a8470e14134p-5,
        0x0p+0};
    static constexpr double wgk[31] = {
        0x1.6c1f21a357925p-10, 0x1.fdee369d504ep-9, 0x1.b28cc077e8042p-8,
        0x1.2fdde86ea114dp-7, 0x1.836aa3ed4bce8p-7, 0x1.d6de07247f127p-7,
        0x1.153b5a6beb171p-6, 0x1.3e14cf6081947p-6, 0x1.65a16aff57b4p-6,
        0x1.8c59167e90dc4p-6, 0x1.b256cf4f3c501p-6, 0x1.d71b38c4b3442p-6,
        0x1.fa626f1c20d5ep-6, 0x1.0e2f1b8f929eep-5, 0x1.1e8cfd1bb84b8p-5,
        0x1.2e23ecbf51a9bp-5, 0x1.3cdba0d0101dcp-5, 0x1.4abf8b8c69e1dp-5,
        0x1.57d1124964004p-5, 0x1.63f6949e4141cp-5, 0x1.6f1f729e5bd54p-5,
        0x1.79513941af47fp-5, 0x1.828b436b7d21bp-5, 0x1.8abd138c0a5fbp-5,
        0x1.91dcb3e35b83cp-5, 0x1.97ed1df9a3dd3p-5, 0x1.9cece0fe63ea3p-5,
        0x1.a0d2dc2b199ccp-5, 0x1.a39b5f1b9e3bbp-5, 0x1.a54868874e0f6p-5,
        0x1.a5d8465a1b8d3p-5};
    // Fifteen pairs make the 30 points. wg[14] goes with xgk[29], about 0.0515, the node next to
    // the centre, and is doubled too.
    static constexpr double wg[15] = {
        0x1.051a0b16f2427p-7, 0x1.2e8dfb5e00194p-6, 0x1.d79bd0bef65edp-6,
        0x1.3dd7cde65401p-5, 0x1.8c83c31b159edp-5, 0x1.d6fbe3365a0dep-5,
        0x1.0e3afe7b90638p-4, 0x1.2e1abeb620f4ep-4, 0x1.4ac6b18f8353bp-4,
        0x1.63f10800ed9cbp-4, 0x1.79557743c7fbdp-4, 0x1.8ab9f1e859c52p-4,
        0x1.97ef454512ac4p-4, 0x1.a0d1997eea523p-4, 0x1.a548d2c7c13a9p-4};
};

}  // namespace kronrod
