#include "fast_keystream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "fast_keystream_kernel.h"

namespace morvel {

namespace {

// How the generator works, and why each of its tricks is there:
// docs/fast-keystream.md.

// Entries before a lane's history, so that no read reaches below the buffer:
// the window loop reads the eight inputs up to the position.
constexpr std::size_t guardEntries = 8;
// Entries after the furthest step a kernel call can reach: the window loop
// computes 32 outputs ahead and reads 16 bytes a group ahead.
constexpr std::size_t tailEntries = 40;

// Where a fresh history puts the position: the register's L cells fill the
// entries from guardEntries on, and the position is the last of them.
constexpr std::size_t startPosition(std::uint32_t length) {
    return guardEntries + length - 1;
}

struct PortableSelector {
    using State = std::uint64_t;
    static State load(std::uint64_t bits) { return bits; }
    static std::uint64_t save(State state) { return state; }
    // The selector bits are distinct, so or-ing the eight picked bytes is their sum.
    using Outputs = std::uint64_t;
    static Outputs fromBits(std::uint64_t bits) { return bits; }
    static std::uint64_t bits(Outputs outputs) { return outputs; }
    static unsigned pick(State state, Outputs outputs) {
        std::uint64_t bits = outputs & state;
        bits |= bits >> 32;
        bits |= bits >> 16;
        bits |= bits >> 8;
        return static_cast<unsigned>(bits & 0xFF);
    }
    static State advance(State state, const fast::SelectEntry& entry) {
        std::uint8_t slots[8];
        std::memcpy(slots, &state, 8);
        State next = 0;
        for (int i = 0; i < 8; ++i) next |= static_cast<State>(slots[entry.shuffle[i]]) << (8 * i);
        return next;
    }
    static constexpr bool choosesPairs = false;
    static std::uint64_t choose(std::uint64_t, std::uint64_t, const fast::SelectEntry&) {
        return 0;
    }
};

// For every control byte, where each selector slot comes from after its
// exchanges; for every mask, each register's step count and output choice.
struct ShuffleTable {
    std::uint8_t from[256][8];
    std::uint8_t steps[256][16];  // advance[8], then choose[8], as in SelectEntry
    ShuffleTable() {
        for (unsigned control = 0; control < 256; ++control) {
            std::uint8_t* slots = from[control];
            for (std::uint8_t i = 0; i < 8; ++i) slots[i] = i;
            for (int i = 0; i < 7; ++i) {
                if (control & (1u << i)) std::swap(slots[i], slots[i + 1]);
            }
            if (control & 0x80) std::swap(slots[7], slots[0]);
        }
        for (unsigned mask = 0; mask < 256; ++mask) {
            for (unsigned i = 0; i < 8; ++i) {
                const unsigned twice = (mask >> i) & 1u;
                steps[mask][i] = static_cast<std::uint8_t>(1 + twice);
                steps[mask][8 + i] = static_cast<std::uint8_t>(2 * i + twice);
            }
        }
    }
};

const ShuffleTable shuffleTable;

std::uint32_t effectiveTap(std::uint32_t tap, std::uint32_t length) {
    // Tap 0 names the same cell as the length; larger values act like the length.
    return (tap == 0 || tap > length) ? length : tap;
}

}  // namespace

namespace fast {

KernelSet portableKernels() {
    return kernelSet<PortableSelector>();
}

}  // namespace fast

const char* keystreamPathName(KeystreamPath path) {
    switch (path) {
        case KeystreamPath::Stepwise:
            return "stepwise";
        case KeystreamPath::Portable:
            return "portable";
        case KeystreamPath::Avx2:
            return "avx2";
        case KeystreamPath::Avx512:
            return "avx512";
    }
    return "unknown";
}

bool keystreamPathAvailable(KeystreamPath path) {
    switch (path) {
        case KeystreamPath::Stepwise:
        case KeystreamPath::Portable:
            return true;
        case KeystreamPath::Avx2:
#if defined(__x86_64__) || defined(__i386__)
            // The processor first: the AVX2 source's own code may not run without it.
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                   fast::avx2KernelsBuilt;
#else
            return false;
#endif
        case KeystreamPath::Avx512:
#if defined(__x86_64__) || defined(__i386__)
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                   __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                   fast::avx512KernelsBuilt;
#else
            return false;
#endif
    }
    return false;
}

KeystreamPath defaultKeystreamPath() {
    if (const char* forced = std::getenv("MORVEL_KEYSTREAM_PATH")) {
        for (KeystreamPath path : allKeystreamPaths) {
            if (std::string_view(forced) == keystreamPathName(path) &&
                keystreamPathAvailable(path)) {
                return path;
            }
        }
    }
    for (KeystreamPath path : {KeystreamPath::Avx512, KeystreamPath::Avx2}) {
        if (keystreamPathAvailable(path)) return path;
    }
    return KeystreamPath::Portable;
}

struct FastKeystream::Core {
    // Where each lane's history lives, and how its buffer positions map to the
    // register's output index.
    struct Storage {
        std::uint8_t* buffer =
            nullptr;  // outputs [0, capacity), inputs at the same place in the second half
        std::size_t capacity = 0;
        std::uint32_t length = 0;
        std::uint32_t taps[3] = {0, 0, 0};
        std::size_t anchorPosition = 0;  // a buffer position ...
        std::uint32_t anchorIndex = 0;   // ... and the output index there
        // Entries from here on are 0 in both halves: clearing what lies past a
        // position then costs what was written there, not the whole buffer.
        std::size_t cleanFrom = 0;
    };

    fast::KernelState state;
    fast::KernelSet kernels{};
    // The kernel's moving parts before the bytes made ahead.
    struct Snapshot {
        std::uint8_t* cursors[8];
        std::uint8_t outputs[8];
        std::uint64_t selector;
    } snapshot{};

    void takeSnapshot() {
        for (int r = 0; r < 8; ++r) {
            snapshot.cursors[r] = state.lanes[r].cursor;
            snapshot.outputs[r] = state.outputs[r];
        }
        snapshot.selector = state.selector;
    }

    void restoreSnapshot() {
        for (int r = 0; r < 8; ++r) {
            // What lies past the position reads as 0 to the loops; the bytes made
            // ahead wrote up to two entries past where they stopped.
            const std::size_t written =
                static_cast<std::size_t>(state.lanes[r].cursor - snapshot.cursors[r]) + 2;
            std::memset(snapshot.cursors[r] + 1, 0, written);
            std::memset(snapshot.cursors[r] + arenaHalf + 1, 0, written);
            state.lanes[r].cursor = snapshot.cursors[r];
            state.outputs[r] = snapshot.outputs[r];
        }
        state.selector = snapshot.selector;
    }

    fast::Kernel kernel(fast::Mode mode) const {
        return kernels.kernels[static_cast<int>(mode)][plain ? 1 : 0];
    }

    // Tables 8 to 10 as the per-byte lookup was last built from them. Key set-up
    // never rewrites them, so a re-key finds them unchanged and keeps the lookup.
    std::uint8_t selectionSource[3][256] = {};
    bool selectionBuilt = false;

    bool selectionBuiltFrom(const SubstTable (&tables)[11]) const {
        if (!selectionBuilt) return false;
        for (int i = 0; i < 3; ++i) {
            if (std::memcmp(selectionSource[i], tables[8 + i].entries(), 256) != 0) return false;
        }
        return true;
    }

    // n <= blockBytes bytes, the history having room for them: whole groups in
    // the window loop where the path and the taps allow it, the rest byte by byte.
    void produce(fast::Mode mode, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
        std::size_t done = 0;
        // A few bytes (key set-up draws four at a time) cost less byte by byte
        // than the window loop's start.
        constexpr std::size_t fewBytes = 32;
        if (groupIndex >= 0 && n >= fewBytes) {
            if (const fast::Kernel window = kernels.windows[static_cast<int>(mode)][groupIndex]) {
                const std::size_t group =
                    static_cast<std::size_t>(fast::windowShapes[groupIndex].groupBytes);
                done = n - n % group;
                window(state, in, out, done);
            }
        }
        if (done < n) {
            kernel(mode)(state, in == nullptr ? nullptr : in + done,
                         out == nullptr ? nullptr : out + done, n - done);
        }
        noteWritten();
    }

    // The group loop the smallest tap allows, and what it needs to know of each
    // tap (docs/fast-keystream.md, "Groups of bytes").
    void chooseGroupLoop(std::uint32_t smallestTap) {
        groupIndex = -1;
        for (int g = 0; g < 4; ++g) {
            if (smallestTap >= fast::windowShapes[g].smallestTap) groupIndex = g;
        }
        const std::uint32_t edgeTap =
            groupIndex >= 0 ? 2u * fast::windowShapes[groupIndex].groupBytes : 0;
        fast::RecentTaps& recent = state.recent;
        for (int r = 0; r < 8; ++r) {
            const int half = r / 4;
            unsigned edges = 0;
            for (int k = 0; k < 3; ++k) {
                const std::uint64_t tap = storage[r].taps[k];
                // Shift counts that put the group's inputs where tap k reads them.
                recent.right[half][k][r % 4] = tap <= 9 ? 8 * (9 - tap) : 64;
                recent.left[half][k][r % 4] =
                    tap > 9 ? std::min<std::uint64_t>(8 * (tap - 9), 64) : 64;
                recent.top[half][k][r % 4] = std::min<std::uint64_t>(8 * (tap - 1), 128);
                // Past 16 a tap reads no input of the group just made.
                if (r % 4 == 0) recent.used[half][k] = false;
                recent.used[half][k] = recent.used[half][k] || tap <= 16;
                edges += tap == edgeTap;
            }
            recent.edge[half][r % 4] = (edges & 1) ? ~std::uint64_t{0} : 0;
        }
    }

    bool plain = false;   // every tap 3 or more
    int groupIndex = -1;  // the window loop's group size, when the taps allow one
    Storage storage[8];
    // The histories of all registers: outputs in the first half, inputs in the
    // second, so that the inputs lie at one distance from the outputs.
    std::unique_ptr<std::uint8_t[]> arena;
    std::size_t arenaHalf = 0;

    static std::size_t capacityFor(std::uint32_t length) {
        return guardEntries + length + std::max<std::size_t>(length, 4 * fast::blockBytes) +
               tailEntries;
    }

    void allocate(const std::uint32_t (&lengths)[8]) {
        std::size_t half = 0;
        for (const std::uint32_t length : lengths) half += capacityFor(length);
        bool sameLayout = half == arenaHalf;
        for (int r = 0; r < 8; ++r) sameLayout = sameLayout && storage[r].length == lengths[r];
        if (half != arenaHalf) {
            arena = std::make_unique<std::uint8_t[]>(2 * half);  // all 0
            arenaHalf = half;
        } else if (!sameLayout) {
            std::fill_n(arena.get(), 2 * half, std::uint8_t{0});
        }
        std::uint8_t* start = arena.get();
        for (int r = 0; r < 8; ++r) {
            storage[r].buffer = start;
            storage[r].capacity = capacityFor(lengths[r]);
            if (!sameLayout) storage[r].cleanFrom = 0;
            start += storage[r].capacity;
        }
    }

    // Clears both halves of register r's history from `from` up to where they
    // are known to be 0 already.
    void clearFrom(int r, std::size_t from) {
        Storage& history = storage[r];
        if (history.cleanFrom > from) {
            std::memset(history.buffer + from, 0, history.cleanFrom - from);
            std::memset(history.buffer + arenaHalf + from, 0, history.cleanFrom - from);
        }
        history.cleanFrom = from;
    }

    // After a kernel call: no loop writes further than tailEntries past the
    // position it stops at.
    void noteWritten() {
        for (int r = 0; r < 8; ++r) {
            Storage& history = storage[r];
            history.cleanFrom = std::max(history.cleanFrom,
                                         std::min(position(r) + tailEntries + 1, history.capacity));
        }
    }

    std::size_t position(int r) const {
        return static_cast<std::size_t>(state.lanes[r].cursor - storage[r].buffer);
    }

    // The register's output index: it moves one cell down per step.
    std::uint32_t outputIndex(int r) const {
        const Storage& history = storage[r];
        const std::uint64_t moved = (position(r) - history.anchorPosition) % history.length;
        return static_cast<std::uint32_t>((history.anchorIndex + history.length - moved) %
                                          history.length);
    }

    // A fresh history from the ring's cells: the history holds no pending inputs,
    // so the cells in reading order are the last L outputs.
    void importLane(int r, std::uint32_t length, const std::uint32_t (&taps)[3],
                    std::uint32_t outputIndex, const std::uint8_t* cells) {
        Storage& history = storage[r];
        history.length = length;
        std::copy(taps, taps + 3, history.taps);

        std::uint8_t* const outputs = history.buffer;
        std::uint8_t* const inputs = outputs + arenaHalf;
        const std::size_t start = startPosition(length);
        // No inputs are pending for the fresh ring, and the loops take what lies
        // past the position to be 0.
        std::memset(inputs, 0, start + 1);
        std::memset(outputs, 0, guardEntries);
        clearFrom(r, start + 1);
        // Output start - k is cell (outputIndex + k) mod length: the cells from the
        // output index up, then those below it, each run reversed.
        const std::uint8_t* const wrap = cells + outputIndex;
        std::reverse_copy(wrap, cells + length, outputs + start + 1 - (length - outputIndex));
        std::reverse_copy(cells, wrap, outputs + start + 1 - length);
        history.anchorPosition = start;
        history.anchorIndex = outputIndex;

        fast::Lane& lane = state.lanes[r];
        lane.cursor = outputs + start;
        state.inputOffset = static_cast<std::ptrdiff_t>(arenaHalf);
        // The two steps after position p read outputs p + 1 - L and p + 2 - L, and
        // through a tap t the inputs p + 2 - t and p + 3 - t.
        lane.roundOffset = 1 - static_cast<std::ptrdiff_t>(length);
        unsigned ones = 0;
        unsigned twos = 0;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t tap = taps[k];
            lane.tapOffset[k] = state.inputOffset + 2 - static_cast<std::ptrdiff_t>(tap);
            ones += tap == 1;
            twos += tap == 2;
        }
        // Equal taps cancel in pairs, so only an odd count adds anything.
        unsigned kind = 0;
        if (ones & 1) kind |= fast::Lane::one;
        if (twos & 1) kind |= fast::Lane::two;
        if (length == 1) kind |= fast::Lane::shortRing;
        if (std::min({taps[0], taps[1], taps[2]}) >= 3) kind = fast::Lane::wide;
        lane.kind = static_cast<std::uint8_t>(kind);
        state.outputs[r] = outputs[start];
    }

    // Moves the recent history back to the front when the next n bytes would run
    // past the end of a lane's buffer (each byte makes at most two steps).
    void makeRoom(std::size_t n) {
        for (int r = 0; r < 8; ++r) {
            Storage& history = storage[r];
            const std::size_t position = this->position(r);
            if (position + 2 * n + tailEntries <= history.capacity) continue;
            const std::uint32_t index = outputIndex(r);
            // The last L outputs and inputs up to the position and the entry past
            // it; one more before them keeps the arithmetic below simple.
            const std::size_t keep = history.length + 2;
            const std::size_t start = startPosition(history.length);
            const std::size_t from = position + 1 - keep;
            const std::size_t to = start + 1 - keep;
            std::uint8_t* const outputs = history.buffer;
            std::uint8_t* const inputs = outputs + arenaHalf;
            std::memmove(outputs + to, outputs + from, keep);
            std::memmove(inputs + to, inputs + from, keep);
            // The loops take what lies past the position to be 0.
            history.cleanFrom = std::max(history.cleanFrom, to + keep);
            clearFrom(r, start + 1);
            state.lanes[r].cursor = outputs + start;
            history.anchorPosition = start;
            history.anchorIndex = index;
        }
    }

    // The content of every cell of register r right now, by cell index.
    void exportCells(int r, std::uint8_t* cells) const {
        const Storage& history = storage[r];
        const std::uint8_t* const outputs = history.buffer;
        const std::uint8_t* const inputs = outputs + arenaHalf;
        const std::size_t position = this->position(r);
        const std::uint32_t length = history.length;
        std::uint32_t index = outputIndex(r);
        // The cell read at step m holds output m - L and the inputs already made
        // for it.
        for (std::uint32_t ahead = 1; ahead <= length; ++ahead) {
            const std::size_t step = position + ahead;
            std::uint8_t value = outputs[step - length];
            for (const std::uint32_t tap : history.taps) {
                if (step + 1 - tap <= position) value ^= inputs[step + 1 - tap];
            }
            index = (index == 0) ? length - 1 : index - 1;
            cells[index] = value;
        }
    }
};

FastKeystream::FastKeystream(KeystreamPath path) : path_(path), core_(std::make_unique<Core>()) {
    if (!keystreamPathAvailable(path) || path == KeystreamPath::Stepwise) {
        throw std::invalid_argument(std::string("keystream path not available here: ") +
                                    keystreamPathName(path));
    }
    core_->kernels = path == KeystreamPath::Avx512 ? fast::avx512Kernels()
                     : path == KeystreamPath::Avx2 ? fast::avx2Kernels()
                                                   : fast::portableKernels();
}

FastKeystream::~FastKeystream() = default;

void FastKeystream::load(const ShiftRegister (&registers)[8], const RegisterTaps& taps,
                         const SubstTable (&tables)[11], const BitSelector& selector) {
    aheadNext_ = aheadEnd_ = 0;
    std::uint32_t lengths[8];
    for (int r = 0; r < 8; ++r) lengths[r] = registers[r].length();
    core_->allocate(lengths);
    std::uint32_t smallestTap = ~0u;
    for (int r = 0; r < 8; ++r) {
        const ShiftRegister& reg = registers[r];
        const std::uint32_t length = reg.length();
        const std::uint32_t effective[3] = {effectiveTap(taps[r][0], length),
                                            effectiveTap(taps[r][1], length),
                                            effectiveTap(taps[r][2], length)};
        core_->importLane(r, length, effective, static_cast<std::uint32_t>(reg.outputIndex()),
                          reg.cells());
        for (const std::uint32_t tap : effective) smallestTap = std::min(smallestTap, tap);
    }
    core_->plain = smallestTap >= 3;
    core_->chooseGroupLoop(smallestTap);
    for (int t = 0; t < 8; ++t) reloadTable(t, tables[t]);

    if (!core_->selectionBuiltFrom(tables)) {
        // Local pointers: the byte stores below could otherwise alias the tables'
        // and the state's own pointers, which would be read again for every entry.
        const std::uint8_t* const keys = tables[8].entries();
        const std::uint8_t* const controls = tables[9].entries();
        const std::uint8_t* const masks = tables[10].entries();
        fast::SelectEntry* const select = core_->state.select;
        fast::WindowTables& window = core_->state.window;
        for (unsigned a = 0; a < 256; ++a) {
            fast::SelectEntry& entry = select[a];
            const std::uint8_t control = controls[a];
            entry.key = keys[a];
            entry.mask = masks[control];
            std::memcpy(entry.shuffle, shuffleTable.from[control], 8);
            std::fill(entry.unused, entry.unused + 6, 0);
            std::memcpy(entry.advance, shuffleTable.steps[entry.mask], 8);
            std::memcpy(entry.choose, shuffleTable.steps[entry.mask] + 8, 8);

            std::memcpy(window.shuffle[a], entry.shuffle, 8);
            for (int i = 0; i < 8; ++i) {
                const unsigned twice = (entry.mask >> i) & 1u;
                window.choose[a][i] = static_cast<std::uint8_t>(i + 8 * twice);
            }
            window.keys[a] = entry.key;
            for (int half = 0; half < 2; ++half) {
                const unsigned nibble = (entry.mask >> (4 * half)) & 0xFu;
                window.stepRows[a][half] =
                    static_cast<std::uint16_t>(nibble * sizeof(core_->state.stepBits[0]));
            }
        }
        std::fill_n(window.shuffle[256], 8, 0);
        std::fill_n(window.choose[256], 8, 0);
        for (unsigned nibble = 0; nibble < 16; ++nibble) {
            for (int i = 0; i < 4; ++i) {
                const std::uint64_t steps = 1 + ((nibble >> i) & 1u);
                core_->state.stepBits[nibble][0][i] = 8 * steps;
                core_->state.stepBits[nibble][1][i] = 16 - 8 * steps;
            }
        }
        for (int i = 0; i < 3; ++i) {
            std::memcpy(core_->selectionSource[i], tables[8 + i].entries(), 256);
        }
        core_->selectionBuilt = true;
    }

    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t{1} << (8 * i + selector.order(i));
    core_->state.selector = bits;
}

void FastKeystream::reloadTable(int t, const SubstTable& table) {
    settle();
    for (int k = 0; k < 256; ++k) {
        core_->state.inputWords[t][k] = table.entries()[k] * 0x0101u;
        core_->state.inputBytes[t][k] = static_cast<std::uint32_t>(table.entries()[k])
                                        << (8 * (t % 4));
    }
}

void FastKeystream::reloadCells(const std::uint8_t* cells) {
    settle();
    for (int r = 0; r < 8; ++r) {
        Core::Storage& s = core_->storage[r];
        const std::uint32_t taps[3] = {s.taps[0], s.taps[1], s.taps[2]};
        core_->importLane(r, s.length, taps, core_->outputIndex(r), cells);
        cells += s.length;
    }
}

void FastKeystream::run(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    const std::size_t taken = takeAhead(in, out, n);
    if (in != nullptr) in += taken;
    if (out != nullptr) out += taken;
    n -= taken;
    const fast::Mode mode = out == nullptr  ? fast::Mode::Discard
                            : in == nullptr ? fast::Mode::Generate
                                            : fast::Mode::Apply;
    while (n > 0) {
        const std::size_t chunk = std::min(n, fast::blockBytes);
        core_->makeRoom(chunk);
        core_->produce(mode, in, out, chunk);
        if (in != nullptr) in += chunk;
        if (out != nullptr) out += chunk;
        n -= chunk;
    }
}

std::size_t FastKeystream::takeAhead(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    const std::size_t taken = std::min(n, aheadEnd_ - aheadNext_);
    if (out != nullptr) {
        for (std::size_t i = 0; i < taken; ++i) {
            out[i] =
                static_cast<std::uint8_t>((in != nullptr ? in[i] : 0) ^ ahead_[aheadNext_ + i]);
        }
    }
    aheadNext_ += taken;
    return taken;
}

void FastKeystream::settle() {
    if (aheadNext_ == aheadEnd_) return;
    // The kernel is deterministic: running the taken bytes again from the
    // snapshot rewrites the same history and stops where the caller is.
    core_->restoreSnapshot();
    core_->produce(fast::Mode::Discard, nullptr, nullptr, aheadNext_);
    aheadNext_ = aheadEnd_ = 0;
}

std::uint8_t FastKeystream::next() {
    if (aheadNext_ == aheadEnd_) {
        core_->makeRoom(aheadBytes);
        core_->takeSnapshot();
        core_->produce(fast::Mode::Generate, nullptr, ahead_, aheadBytes);
        aheadNext_ = 0;
        aheadEnd_ = aheadBytes;
    }
    return ahead_[aheadNext_++];
}

void FastKeystream::generate(std::uint8_t* out, std::size_t n) {
    run(nullptr, out, n);
}

void FastKeystream::apply(std::uint8_t* data, std::size_t n) {
    run(data, data, n);
}

void FastKeystream::discard(std::uint64_t n) {
    while (n > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 30));
        run(nullptr, nullptr, chunk);
        n -= chunk;
    }
}

void FastKeystream::store(ShiftRegister (&registers)[8], const RegisterTaps& taps,
                          BitSelector& selector) {
    settle();
    for (int r = 0; r < 8; ++r) {
        const Core::Storage& s = core_->storage[r];
        auto cells = std::make_unique<std::uint8_t[]>(s.length);
        core_->exportCells(r, cells.get());
        // Steps with input 0 move the indices and leave the cells alone; at least
        // one step, so that taps above the length are folded into the ring.
        registers[r].reset(s.length, taps[r][0], taps[r][1], taps[r][2]);
        const std::uint32_t index = core_->outputIndex(r);
        const std::uint32_t steps = s.length - 1 - index;
        registers[r].clock(0, steps == 0 ? s.length : steps);
        for (std::uint32_t k = 0; k < s.length; ++k) registers[r].set(k, cells[k]);
    }

    // Reach the order from the initial one by exchanges of neighbours.
    std::uint8_t target[8];
    for (int i = 0; i < 8; ++i) {
        const auto slot = static_cast<std::uint8_t>(core_->state.selector >> (8 * i));
        target[i] = static_cast<std::uint8_t>(__builtin_ctz(slot));
    }
    selector.reset();
    for (int i = 0; i < 8; ++i) {
        int j = i;
        while (selector.order(j) != target[i]) ++j;
        for (; j > i; --j) selector.permute(static_cast<std::uint8_t>(1u << (j - 1)));
    }
}

}  // namespace morvel
