// Writes the known-answer keystream vectors of tests/data/keystream.vec from the
// reference transcription: the inputs are in the table below, every Out is
// computed. Regenerate with
//   keystream_vectors tests/data > tests/data/keystream.vec
// and check the committed file with
//   keystream_vectors tests/data --check

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "reference_cipher.h"

namespace {

// One register configuration: eight register lengths, three taps per register, and eleven tables
// of six parameter bytes, which writeVector unpacks into reference::Parameters.
struct Shape {
    std::array<std::uint32_t, 8> lengths;
    // Flat, three per register: register r's taps are taps[3r], taps[3r+1] and taps[3r+2]. For
    // builtIn, register 1 has 29, 20 and 10.
    std::array<std::uint32_t, 24> taps;  // register 0's three first
    // 132 hex digits give 66 bytes. fromHex throws on an odd digit count, and tables.at throws if
    // fewer than 66 bytes result; any bytes beyond 66 are ignored.
    std::string_view tables;             // 66 bytes in hex, table 0 first
};

// The built-in parameter set, without table parameters.
const Shape builtIn = {
    .lengths = {23, 29, 31, 37, 41, 43, 47, 53},
    .taps = {23, 16, 8,  29, 20, 10, 31, 21, 11, 37, 25, 13,
             41, 28, 14, 43, 29, 15, 47, 32, 16, 53, 36, 18},
    .tables =
        "000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000",
};

// Taps 0, 1, 2 and the length, two and three equal taps.
const Shape small = {
    .lengths = {3, 5, 7, 11, 13, 17, 19, 23},
    .taps = {0, 1, 2, 5, 5, 1, 7, 0, 3, 1, 2, 3, 13, 13, 13, 17, 0, 17, 2, 10, 19, 23, 1, 12},
    .tables =
        "766021EEAA313D039FF54C0D03A51DFBEDEAC9489B028EC690EA18082FA2568D96"
        "0FD17F1C301415725BE2D2921C1337A9750F22B5146F178D2956F035BA0B2FF7CC",
};

// Registers of length 1 to 4, taps up to the tools' bound above the length.
const Shape tiny = {
    .lengths = {1, 1, 1, 2, 1, 3, 1, 4},
    .taps = {0, 1, 1, 1, 1, 1, 0, 0, 0, 2, 0, 1, 32767, 1, 0, 3, 3, 100, 1, 0, 1, 4, 2, 32771},
    .tables =
        "EDE43F78AB43B387BD7E4C207A293B85EDFC40CCB88B8ED8066F369230B5CC11B4"
        "98D19193B4329F726D5956AFA5144A1FF92DACB526E69CABB25602AC3E28B9F7DF",
};

// A key of 2532 bytes, taps L, L/2 + 1 and L/5 + 1.
const Shape large = {
    .lengths = {101, 151, 211, 257, 307, 401, 503, 601},
    .taps = {101, 51,  21, 151, 76,  31, 211, 106, 43,  257, 129, 52,
             307, 154, 62, 401, 201, 81, 503, 252, 101, 601, 301, 121},
    .tables =
        "64695D02AB562A0BDB084C32F0AE580FED0EB750D6158FEB7DF3541C30C74396D1"
        "22D1A309384F287280D0DBCD2F145C967D4B35B5385C20C83C561523C34642F8F1",
};

// Random key material, drawn once when the vectors were first written.
const char* const smallKey =
    "C67E816B4BFBE2FB54F6BDDF7C1CE18701BF31DE56720F4767668759AA883C59EA56137BD285A1D83C54552F"
    "37AE655BDA027998CCE31A768E5FD9998F1F3F36EE43784D0DFABEA6DAE4868EDC296D4EFF56E17020FB8FB1"
    "580590C509DC53CDAA3B";

// 512 hex digits, so 256 bytes, the size writeVector requires of every key block given in hex.
const char* const smallKeyBlock =
    "8C21FF72EDD718D94E139513DC1B63FC9306F6BF9CE506E06DB00A059FF275878E34B3BCB32BE202C0A1518C"
    "8023B9EC6D6F3D640E9C23EC170750033F018536DF3A5C714FEC000900C7AF8559A0F13053D8955FD38D7082"
    "CA83D5ED0FD1D364F74B3168BAB32B44859EE9D65E28C31EBC573788E250A6F9FF3CD19C07F717694F7F6C7A"
    "EB17190DC73E36588853E710200559B8337C7BAA2D497DE6200E099E5EED447DDAB183BB3FBFCDE2CEBB155D"
    "F8F934C5BFAAA8EBCDC30FA551AC61599DAEF04B811921A66538E84C28F6055DBC4C00897D72E51656C1C0B0"
    "926AD7F483D9AABBD5E7AB26AFC2BD6E8F9C6E69E216F5DB666BEA82405DC7DFDDE023C6";

// 14 bytes, equal to the sum of tiny's lengths, just as small's lengths sum to 98 and large's to
// 2532. writeVector throws unless the decoded count equals params.keyLength().
const char* const tinyKey = "53C37D788EB44DB7482F6D463D19";

// Another 512-digit key block, checked by size like smallKeyBlock.
const char* const tinyKeyBlock =
    "1966FB7F2F908295424B45799D1767E5B593808129CAF3107A430F5D8AC7E8E3D6F0F33F73766456CA394846"
    "130E610E924AC5FC940F35DA28593ED79EC71237C12A24BAD3CF85CD4D8C0173538DF8F2F9DCFE3D38B13225"
    "AE7F5F3E19BBD492926A03088971DC92849CE71A976C242AA2A1A35D4D8AE289C40FE9AA337B278D000A0B41"
    "CB36623D27C273511583DC4E45F12A740B713BA02260543224DF02BFC561B17CD3F50E65EE541C3007AA18F5"
    "99250E9AAA3E370080CA19EF24BF5DC298C76FD2D787D8A391AC5BD1A3BAD1B85893C4E662CACE4296A5B0F9"
    "6BF4312C3094BD5A10C2B98FC821A74A2289FE2F3895C7716AEBF7FD1C4A8F6730557695";

// Must decode to params.keyLength() bytes for the large shape; any other size makes writeVector
// throw instead of writing a section.
const char* const longKey =
    "DF097885D16CB8733C681DACFD15E95946D944626F3DEAA9808D92097F3122117ACE9480531CA6804E8644A3"
    "5C83B69E25B789C8D7C83F50B101B6414EA95837B22108DF16C0C730736F2A6BD0037CD34C5DB22CEB4413F6"
    "20FDA4661EAF5529DF7AECD8F151B539039BE63B338ED4B01546D8C883A7FF5127F875B1C93CAF9F59505AA4"
    "BCC606555783924D5C1A56EDD7E713D377EC9B1B1D6B40582647FE50791B687B4F17533AC59F44D823A29A41"
    "EABA7B849F087F0A5ACD1F940DC9DCF695542F95833D33A1A7661413601C3766A6372715D4F543D73697289D"
    "57B9DF470772C62A2E30404354501C38EC80C61263D530BCEDAB7E3B0A4074ABDA0F9FFD26EE46722AE710D6"
    "24D6727D9DC6DEFF7A0CADB2C221C8EC2C411AF570C4B6CE4A3FC7A54E5A3B136F6F2F1B4DE819E34255B730"
    "2B50BBA3F61133B5F0D0BA74CCDE60FB72815AB28D946A4AD3DB0D771327666C002EED18BF28D722322944A5"
    "02422BAB6F56056BD7BC3C430799527445FBD29F19B6F703E0FF1D740EC9EB1A46E33EEF1BCED4F6A45FBD3C"
    "C2198290304812014FDE701CAF0D1EE25DA8488BEF3AB1FD50E35E0B4CF6046EDA5433842D873FCA799EF11B"
    "86CBF2A6F6BDF3B055BE9D0FE58D3C6227F92B112942FD08932F70326FEE12B7BBB0B1F6B0018441D0E81A5B"
    "B2C206B38DDF485D86D97AD4BAB8BF7109C76BAAA834720C656B92F6B92F401B907D54B5D720738AC91440A0"
    "FA9B42BF202193ABA4D04E1EEDF3B687670C268555B3BD225C35C5CFCBE8E824AB5011548AF3237108FC5C65"
    "1E9288AC32F6E5D2DB5FD9B074955666624F0917254D46682135B3B62A2FB619D23F9F1D7265953BF9764219"
    "77B93E8668413C33C10DF732BCE0DA3064E17273E0F394927FD24DF687F28E13BD189466B4B5192FD6053CEC"
    "33EB31990D8BA8A91FA5FFC2B1B5263C5DCB56589F2A71401EA337C2BCAF2FCC5F4F50A77DA472F46A4D7767"
    "6184384554F8319E7368ED4B7E0430A6CB83E60C1603CE130CA5E68C96E59537E6BA9B494271B99E93491FBE"
    "ADCF9A915CF87AE23200449613051CA97D62F1EC98CC6680012F8410564620D281FD0D3DC58602888A3D4AE6"
    "E83C2E82F5BE223CCF34B22168292AAD14D608C0D485226060A69734F6B277BCE5C33251D8F0C1E0E36A9666"
    "4F58442B2672EEBE7D5F71B484CF511F4F5864D06112414DFDF166912DE52B868FB36A43E291EC05548492EF"
    "897A48816B27A9DAB4A072AE3DB8A805041D89B9FE3234ADA2AC17CD32EC1CCAC81E93922415DE9237E5DEAB"
    "6E3E21F5C08BC83676CE3921BD3A8A4EED8DA8FD97344B8A511D9AB0405A9D7E6A7A6719B9A7FF37CE7F1256"
    "8BB35BC05F62CE40503387A1CA3476EB2976C75D0864122947E747F2DE3C57066590A35B5F60254B4A93610F"
    "675409FD49B1738220F5BBDDC3C6B8A07FFDA0E8A1487957C58247D6DDCDEF0C0075ED9DF884BA238A25FAED"
    "83B9697A87BB84B39954F7EC69BDC999615949D06E8EB8828F67B3791EEA6711E13A73B6D06D9B21A42B3352"
    "240B464C2FAD89938897026664D178BCB53F990134C1EE8D310C7FE81A4645C0CD6454A69D44C58C268965FF"
    "D13A1F2426192974D5C5F137828FC6C2541C47703CBF8C61059316F5205B77072D1BC0EA4973AF241ABE95EC"
    "9BEE0965A8254F9849148534BE1493054E06D034D0EB7544F642C2C85D25F2E45522DF8B70DA7572CC5CD8D6"
    "203F55F389810A3F1223546B0580FB17F4711F578622E2EA03B3D3349D8E1D01848B74F8A8C5BBE14C3A7596"
    "4F25F2CB391B357D08E7A83BB9267F1895A3EC6B4070074D83C97BD0D4A8F2FFAB273E9A849A4C8EB268C936"
    "EAAE91548B92DCCEAE672728F285E4C504E6E1DDF181783D2B677CC25C9EDE93EEC02321575386E025E7ECC2"
    "CDF28C78336B5B68F929386D88F9DC51DF807F0A1ED64BB8D1DF825AFD696E54ED080CA1B9B077D79B1716E0"
    "F1C8857211074453D168224FD12E67F48F64C41428BDFBF8EF2D4E64AF43A94FC04D8E5FCC2AC4265FEDBF1F"
    "3037CE663151073B580BF2352B58F8460EA68A724DFF114EE7E1983B20DD3B60C5F24F683DA74F0154EA8910"
    "C7AB8DB48F385001EE5724793A25584A6CB1AE4A685881B20ADEB39EF55158401A9E24E70AF095B4FCCCDF16"
    "9EED9C0A9CE13014F160FDFCF06F4C491139F67F7CA8D61857C6EE43D0D75C5EE932FB3507E3D8F838025BFE"
    "47D2323C8299FC844641BA7D4FB3F666C1EFB18AF5EB0D820531BF2D16373370687D7CAE1E690206CEE2EA4F"
    "C8AE43D4278CF6D099116CA8EE43FDEB62F71C0AAAEB43D7BFA29FBF6E037BC69CB06E475A274569AD9BAE60"
    "1A90A969F339AF8364919FEE3D3B6C657D1A881BA2B00F76B338B48D09826C63E191DCE1A3F58395F0E9A72D"
    "6E2D01B153A22784B2A7BD1888355C7486BC3D679CBDAE894A2431F7A66B74CA2C6FF55C4810713AA58C11E7"
    "33995456FA44BB25A28C369BBEBD5160DC8E1EFF4DFAE11CB5DE7E745157A3990BD9B56B3F107C564B778D4D"
    "D9B97B8AECCABC02ABC55DAAF084666C90010BE8686F97EB2C1818B0EFF5CBD9720F462B2C98680C1DC800BE"
    "537940593981E08AA3D3110E9A5528ECE77F077561B74BFCF66F37567CFC63103535247324D0BB38127C3D0B"
    "5FBE44C2898C5A5A7EAA22B5A2C844169E581E58EE312CF129E533AB0FE2311C554B04EA2F94DCC0A1E0620F"
    "861AA5855DD5C94ED7E46E0D21B9E199F17E057752F5FF1C3010A5DFA350A4C0FCDE73DB906AFBAA46C703FE"
    "E3435DBB10C8D25630B4CE0FE478CCEF5BF280815A8BC6500F104D24955102FB467C3FC9C536B0EFC67E097D"
    "A4426A28A1BF8D0AFA99B51CB2BE56731BFB853D245A1E7B6643B77CED4E481DC6E996C24DAE641333815977"
    "526DB051303CA2FD55D893894D64FE337B1A22A7A4E36AF537B79D545EBBCA98C514F1752D8C7171AFEC35AA"
    "D1139E4D4ADA2FD295A8FBF838D4CF84D1BD1FB9E5ABB19668640BD20C8E9E984AC8AF0331860958F1B06405"
    "26FA935DE6027111892B8A6E3B3B885843B7640A10FA488B081746EF1074BB53DB238196F4FFD8D7898B12B3"
    "FD8A003B2C5E1FB87B21821EA7857F504B6C19192E4631E6532E6B45BEC4E11E06C88AB39F7B6959E4B675F4"
    "E7C74B34F90F9691F85C3A075B074391FECD9168AE6E3FF87407D8A7A23039459FD5445171D549F10F5C35AF"
    "640178F5239FB8474EF3374284FA04580D08E549A6A800600E374B734D3FB998C79422A70431EE743CD089C9"
    "A54B87267DB59237D637171925ACB44D89FC6078DB3958E0797BCDA7D27C4FC5B1F2F7C74BB05749077B2234"
    "0FAD9CB89B8CC008F86733D95A76EB98676F9E6E7FE8EDF4CD704DB60F6BB96925B11AEC5BE671017697CAC8"
    "8019E1FF532291FBE82400655D6D8CB6C8007470BE304722A1020D19AD4036E6C25D4694EF0C3EA6C29FC9D2"
    "52202C800831EA0132A33A9046D92A09F6DB8F6BF739B40F91A6BEA5E750E0F40400444EA9F6B4D4D9820C6F"
    "21626089A7DFED8FF9A6C028936728322E2FDD81CB86ED56";

// 256 bytes, like the other key blocks.
const char* const longKeyBlock =
    "A6ABF68C7249ED513784F5DF5E146BCED8200943B6B0E04187D615B5759C5B3F1EAC34C233C2E7AAD3D24000"
    "A5F80A2FB7244D941A8148C739AA2DABFD8C9F38A319EC0358B20A929A5153624D7A00B49FDF671C9DD6F4C7"
    "927BE98F24A4D5C02C89D5A858308EE0839AE65DCFB0853688EA0E33B8C51D198AE201B85FFE36B1B295A907"
    "AC56AA6D8645B049A3B2D18B69DDFC31E366FC9618772C7E28B0FBE12CD51F7ACB39980F9CEA6B7F3F9A1B8D"
    "3A50E86F95D2C71434D12439F7D25A2A93E1EE592EF48FA0BD20CE561E7E9D13F4DA89434621B76DD689A041"
    "437E8C63DE50CFFA4C9DC6F7E0809125B5768EF58E1498076F6B0478F83758EE84CAC965";

// Key material: Key and KeyBlock in hex, or a key file read over a default byte.
struct Material {
    // Used only when keyFile is null, together with keyBlock.
    const char* key = nullptr;
    const char* keyBlock = nullptr;
    // A file name relative to DATA_DIR. When set, key and keyBlock are ignored.
    const char* keyFile = nullptr;
    // Fills every key and key-block byte before the file is read, so the bytes the file does not
    // supply keep it. Only its low eight bits reach the bytes.
    unsigned defaultKeyByte = 0;
};

// One section of the output: the shape and mode values to set up, the key material, how many bytes
// to discard, and how much keystream to record.
struct Vector {
    const char* comment;
    const char* name;
    // A reference to one of the file-scope shapes, which several vectors share.
    const Shape& shape;
    // Written out as given; signed because one vector uses -1.
    std::int32_t tabManip;
    std::uint32_t prerun;
    Material material;
    std::uint32_t skip;     // keystream bytes before Out
    std::size_t outLength;  // bytes of Out
};

// The order here is the order of the sections in the output. Reordering changes the text, and
// --check then fails against the committed file until it is regenerated.
const Vector vectors[] = {
    {"the built-in parameter set, no key file, the tools' default key byte 0xA5 (key length 304)",
     "defaults-tools-key",
     builtIn,
     1,
     64,
     {.keyFile = "empty.key", .defaultKeyByte = 0xA5},
     0,
     48},
    {"the built-in parameter set, no key file, the window program's default key byte 0x3C\n"
     "# The same keystream as defaults-tools-key: with no key file the key and the key\n"
     "# block hold one byte throughout, and only key XOR key block reaches the\n"
     "# registers, so the default byte cancels and all four programs agree.",
     "defaults-window-key",
     builtIn,
     1,
     64,
     {.keyFile = "empty.key", .defaultKeyByte = 0x3C},
     0,
     48},
    {"the built-in parameter set and key byte 0xA5, bytes 5000 to 5031",
     "defaults-far",
     builtIn,
     1,
     64,
     {.keyFile = "empty.key", .defaultKeyByte = 0xA5},
     5000,
     32},
    {"short registers with taps 0, 1, 2 and the length, equal taps (two and three), no table "
     "manipulation, no pre-run; key length 98 below 256",
     "small-plain",
     small,
     0,
     0,
     {.key = smallKey, .keyBlock = smallKeyBlock},
     0,
     48},
    {"the same registers with table manipulation and a pre-run of 5",
     "small-manip",
     small,
     1,
     5,
     {.key = smallKey, .keyBlock = smallKeyBlock},
     0,
     48},
    {"as small-manip, bytes 3000 to 3031",
     "small-manip-far",
     small,
     1,
     5,
     {.key = smallKey, .keyBlock = smallKeyBlock},
     3000,
     32},
    {"registers of length 1 and tiny ones, taps far above the length (up to length + 32767), "
     "tab_manip 2 (off), pre-run 3",
     "length-one",
     tiny,
     2,
     3,
     {.key = tinyKey, .keyBlock = tinyKeyBlock},
     0,
     48},
    {"long registers (key length 2532, above 256) with table manipulation and a pre-run of 300",
     "long-manip",
     large,
     1,
     300,
     {.key = longKey, .keyBlock = longKeyBlock},
     0,
     48},
    {"the same long registers with tab_manip -1 (off) and a pre-run of 1",
     "long-tabmanip-minus-one",
     large,
     -1,
     1,
     {.key = longKey, .keyBlock = longKeyBlock},
     0,
     48},
    {"a key file holding the whole key and key block, spread over lines with blanks, tabs, CR LF, "
     "VT and FF, with 0x00, 0x1A and 0xFF among the material bytes and ten surplus bytes at its "
     "end",
     "complete-key-file",
     small,
     1,
     5,
     {.keyFile = "complete.key", .defaultKeyByte = 0xA5},
     0,
     48},
    {"a key file of 40 material bytes: the rest of the key and the whole key block keep the "
     "default byte 0x3C",
     "short-key-file",
     small,
     1,
     5,
     {.keyFile = "short.key", .defaultKeyByte = 0x3C},
     0,
     48},
};

// Written before the first section and part of the compared text, so editing it also makes --check
// fail until the file is regenerated.
const char* const fileHeader =
    "# Known-answer keystream vectors. Each section is one parameter set and key\n"
    "# material; Out is the keystream from byte Skip on, straight after key set-up.\n"
    "# Tables holds the 66 table parameter bytes in hex, table 0 first. The key\n"
    "# material is either Key and KeyBlock in hex, or KeyFile (a file in this folder,\n"
    "# read as a key file) over DefaultKeyByte. Written by gen/keystream_vectors.cpp\n"
    "# from its own transcription of the keystream, apart from the engine; when first\n"
    "# written, the vectors were also checked against a transcription in Python.\n";

// Reads two digits at a time with stoul in base 16, and either case parses: "A5" and "a5" both
// give 0xA5. The empty string gives an empty vector.
std::vector<std::uint8_t> fromHex(std::string_view hex) {
    // Checked first so that the last pair is never left with one digit.
    if (hex.size() % 2 != 0) throw std::runtime_error("odd count of hex digits");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Uppercase, two digits per byte, no separators: the form the Out lines use, so regenerated text
// compares exactly.
std::string toHex(const std::vector<std::uint8_t>& bytes) {
    std::string hex;
    for (const std::uint8_t byte : bytes) {
        char digits[3];
        // The buffer holds two digits and the terminator, which is why it is 3 long.
        std::snprintf(digits, sizeof digits, "%02X", byte);
        hex += digits;
    }
    return hex;
}

// A key file holds the key and then the key block as bytes other than the six
// whitespace bytes; where it ends early, the default byte stays.
void readKeyFile(const std::string& path, std::vector<std::uint8_t>& key,
                 reference::KeyBlock& keyBlock) {
    std::ifstream file(path, std::ios::binary);
    // Only a file that cannot be opened fails. An empty file is accepted and leaves every byte at
    // the default.
    if (!file) throw std::runtime_error("cannot open key file " + path);
    // The key's slots come first and then the key block's, so one running index fills the key and
    // then carries on into the block.
    std::vector<std::uint8_t*> slots;
    for (auto& byte : key) slots.push_back(&byte);
    for (auto& byte : keyBlock) slots.push_back(&byte);
    std::size_t next = 0;
    // Stops at whichever ends first, the slots or the file. Bytes past the last slot are never
    // read, like the ten surplus bytes of complete.key.
    for (char c; next < slots.size() && file.get(c);) {
        const auto byte = static_cast<std::uint8_t>(c);
        // Skips space and 0x09 to 0x0D (tab, LF, VT, FF, CR). Every other byte, 0x00 and 0xFF
        // included, is material.
        if (byte == 0x20 || (byte >= 0x09 && byte <= 0x0D)) continue;
        *slots[next++] = byte;
    }
}

// Space-separated decimals for the Lengths and Taps lines; {3, 5, 7} gives "3 5 7".
template <class Numbers>
std::string joined(const Numbers& numbers) {
    std::string text;
    for (const auto n : numbers) {
        if (!text.empty()) text += ' ';
        text += std::to_string(n);
    }
    return text;
}

// Rebuilds the parameters from the shape, sets up the key material, runs the reference cipher,
// then writes the section's lines in a fixed order with Out last.
void writeVector(std::ostream& out, const Vector& v, const std::string& dataDir) {
    reference::Parameters params;
    params.lengths = v.shape.lengths;
    // Unflattens the taps: register r's k-th tap comes from index 3r + k, so taps[4] is register
    // 1's second tap.
    for (int r = 0; r < 8; ++r) {
        for (int k = 0; k < 3; ++k) params.taps[r][k] = v.shape.taps[3 * r + k];
    }
    const auto tables = fromHex(v.shape.tables);
    // Table t takes bytes 6t to 6t + 5.
    for (int t = 0; t < 11; ++t) {
        for (int k = 0; k < 6; ++k) params.tableParams[t][k] = tables.at(6 * t + k);
    }
    params.tabManip = v.tabManip;
    params.prerun = v.prerun;

    const Material& m = v.material;
    std::vector<std::uint8_t> key;
    reference::KeyBlock keyBlock{};
    if (m.keyFile != nullptr) {
        // In key-file mode the key is sized from params.keyLength() before the file is read, so
        // the shape fixes its length and the file does not.
        key.assign(params.keyLength(), static_cast<std::uint8_t>(m.defaultKeyByte));
        keyBlock.fill(static_cast<std::uint8_t>(m.defaultKeyByte));
        // The path is DATA_DIR joined to the vector's file name with '/'.
        readKeyFile(dataDir + "/" + m.keyFile, key, keyBlock);
    } else {
        key = fromHex(m.key);
        const auto block = fromHex(m.keyBlock);
        // Hex mode has no default byte: both pieces must have exactly the right size, or the
        // vector is rejected.
        if (key.size() != params.keyLength() || block.size() != 256) {
            throw std::runtime_error(std::string(v.name) + ": key material of the wrong size");
        }
        std::copy(block.begin(), block.end(), keyBlock.begin());
    }

    // The cipher is built from the finished parameters and keyed before any byte is drawn. The
    // skipped bytes are drawn and thrown away, so Out starts at byte Skip: defaults-far draws 5000
    // bytes, then records 32.
    reference::Cipher cipher(params);
    cipher.setKey(key, keyBlock);
    for (std::uint32_t i = 0; i < v.skip; ++i) cipher.nextByte();
    std::vector<std::uint8_t> keystream(v.outLength);
    for (auto& byte : keystream) byte = cipher.nextByte();

    // The comment follows "# " as it stands, so a comment with embedded newlines must begin each
    // further line with "# " itself, as defaults-window-key does.
    out << "\n# " << v.comment << "\n[" << v.name << "]\n";
    out << "Lengths = " << joined(v.shape.lengths) << "\n";
    out << "Taps = " << joined(v.shape.taps) << "\n";
    // Tables is written from the source string, not re-encoded, so its case stays as typed.
    out << "Tables = " << v.shape.tables << "\n";
    out << "TabManip = " << v.tabManip << "\n";
    out << "Prerun = " << v.prerun << "\n";
    // Only the mode in use is written: KeyFile and DefaultKeyByte, or Key and KeyBlock.
    if (m.keyFile != nullptr) {
        char byte[3];
        // Two uppercase digits, so 0xA5 prints as A5.
        std::snprintf(byte, sizeof byte, "%02X", m.defaultKeyByte);
        out << "KeyFile = " << m.keyFile << "\nDefaultKeyByte = " << byte << "\n";
    } else {
        // Key and KeyBlock are written as typed, like Tables; only Out comes from toHex.
        out << "Key = " << m.key << "\nKeyBlock = " << m.keyBlock << "\n";
    }
    out << "Skip = " << v.skip << "\n";
    out << "Out = " << toHex(keystream) << "\n";
}

// The first line where two texts differ, counted from 1; 0 when they are equal.
std::size_t firstDifference(const std::string& a, const std::string& b) {
    // Compares line by line with getline, which drops the newline. When both texts run out
    // together but still differ, as "x\n" against "x" do, the line after the last one, here 2, is
    // reported.
    std::istringstream left(a), right(b);
    std::string l, r;
    for (std::size_t line = 1;; ++line) {
        const bool moreLeft = static_cast<bool>(std::getline(left, l));
        const bool moreRight = static_cast<bool>(std::getline(right, r));
        if (!moreLeft && !moreRight) return a == b ? 0 : line;
        // One text ending before the other also counts as a difference on that line.
        if (moreLeft != moreRight || l != r) return line;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // --check is recognised only as the second argument. Any other argument count, or another word
    // there, prints the usage and exits with 2.
    const bool check = argc == 3 && std::string_view(argv[2]) == "--check";
    if (argc != 2 && !check) {
        std::cerr << "usage: keystream_vectors DATA_DIR [--check]\n";
        return 2;
    }
    const std::string dataDir = argv[1];
    try {
        // The whole text is built in memory first, so an exception from any vector leaves standard
        // output empty and the exit status 1.
        std::ostringstream text;
        text << fileHeader;
        // Every vector is computed on each run, in --check mode too, since the check compares
        // regenerated text.
        for (const Vector& v : vectors) writeVector(text, v, dataDir);
        if (!check) {
            std::cout << text.str();
            // The exit status tells whether the write to standard output succeeded.
            return std::cout.flush() ? 0 : 1;
        }
        // The check always reads keystream.vec from DATA_DIR, the same folder the key files are
        // read from.
        const std::string path = dataDir + "/keystream.vec";
        std::ifstream file(path, std::ios::binary);
        if (!file) throw std::runtime_error("cannot open " + path);
        // Read in binary and compared line by line, so CR LF line ends in the committed file leave
        // a '\r' on each line and show up as a difference.
        const std::string committed{std::istreambuf_iterator<char>(file), {}};
        // A nonzero result is the first differing line, counted from 1.
        if (const std::size_t line = firstDifference(text.str(), committed)) {
            std::cerr << path << ": line " << line << " differs from the regenerated text\n";
            return 1;
        }
        std::cout << path << ": regenerated exactly\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "keystream_vectors: " << e.what() << "\n";
        return 1;
    }
}
