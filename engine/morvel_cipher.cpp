#include "morvel_cipher.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "fast_keystream.h"

namespace morvel {

MorvelCipher::MorvelCipher(Dialect dialect) : dialect_(dialect) {
    setKeystreamPath(defaultKeystreamPath());
    reading_ = loadParameterSet(dialect_, params_);
    keyLength_ = params_.keyLength();
}

MorvelCipher::MorvelCipher(Dialect dialect, const ParameterSet& params)
    : dialect_(dialect), params_(params), keyLength_(params.keyLength()) {
    setKeystreamPath(defaultKeystreamPath());
}

MorvelCipher::~MorvelCipher() = default;

void MorvelCipher::loadParameters(std::istream& input) {
    const std::string fileName = reading_.fileName;
    reading_ = readParameters(input, dialect_, params_);
    reading_.fileName = fileName;
    keyLength_ = params_.keyLength();
    tableAsInit_.fill(false);
}

void MorvelCipher::checkLimits() const {
    morvel::checkLimits(params_, dialect_);
}

void MorvelCipher::setKey(KeySpan key, KeyBlockSpan keyBlock) {
    // Refused before anything is allocated or indexed.
    checkLimits();
    checkKeySize(key);
    keyed_ = false;
    for (int r = 0; r < 8; ++r) {
        registers_[r].create(params_.lengths[r], params_.taps[r][0], params_.taps[r][1],
                             params_.taps[r][2]);
    }
    // A fresh selector holds initialOrder already; resetting keeps a second
    // setKey equal to the first.
    selector_.reset();
    runSetUp(key, keyBlock);
    keyed_ = true;
}

std::uint8_t MorvelCipher::nextByte() {
    std::uint8_t byte = 0;
    handOut(Use::Write, &byte, 1);
    return byte;
}

void MorvelCipher::applyKeystream(std::uint8_t* data, std::size_t n) {
    handOut(Use::Combine, data, n);
}

void MorvelCipher::generate(std::uint8_t* out, std::size_t n) {
    handOut(Use::Write, out, n);
}

void MorvelCipher::handOut(Use use, std::uint8_t* data, std::size_t n) {
    if (!keyed_) throw std::logic_error("keystream requested before key set-up");
    produce(use, data, n);
    position_ += static_cast<std::uint32_t>(n);  // modulo 2^32
}

void MorvelCipher::produce(Use use, std::uint8_t* data, std::uint64_t n) {
    if (!fast_) {
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint8_t byte = step();
            if (use == Use::Write) data[i] = byte;
            if (use == Use::Combine) data[i] ^= byte;
        }
        return;
    }
    primitivesCurrent_ = false;
    if (use == Use::Discard) {
        fast_->discard(n);
    } else if (n == 1) {
        // Single bytes come from the batch the generator makes ahead.
        data[0] = static_cast<std::uint8_t>((use == Use::Combine ? data[0] : 0) ^ fast_->next());
    } else if (use == Use::Write) {
        fast_->generate(data, n);
    } else {
        fast_->apply(data, n);
    }
}

// One keystream step. Every lookup uses the outputs captured before any
// register moves; a register's second step reads its output after the first.
std::uint8_t MorvelCipher::step() {
    for (int i = 0; i < 8; ++i) outputs_[i] = registers_[i].output();
    const std::uint8_t selected = selector_.select(outputs_);
    const std::uint8_t control = tables_[9].at(selected);
    lastByte_ = tables_[8].at(selected);
    const std::uint8_t mask = tables_[10].at(control);
    selector_.permute(control);
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t u = tables_[i].at(outputs_[(i + 7) % 8]);
        registers_[i].clock(static_cast<std::uint8_t>(u ^ outputs_[i]), 1);
        if (mask & (1u << i)) {
            registers_[i].clock(static_cast<std::uint8_t>(u ^ registers_[i].output()), 1);
        }
    }
    return lastByte_;
}

void MorvelCipher::setKeystreamPath(KeystreamPath path) {
    if (!keystreamPathAvailable(path)) {
        throw std::invalid_argument(std::string("keystream path not available: ") +
                                    keystreamPathName(path));
    }
    if (path == path_) return;
    // The primitives carry the state from one path to the next. The new generator
    // is complete before it replaces the old one, so a failure changes nothing.
    syncPrimitives();
    std::unique_ptr<FastKeystream> fast;
    if (path != KeystreamPath::Stepwise) {
        fast = std::make_unique<FastKeystream>(path);
        if (keyed_) fast->load(registers_, params_.taps, tables_, selector_);
    }
    fast_ = std::move(fast);
    path_ = path;
}

void MorvelCipher::syncPrimitives() const {
    if (primitivesCurrent_) return;
    fast_->store(registers_, params_.taps, selector_);
    primitivesCurrent_ = true;
}

void MorvelCipher::seek(KeySpan key, KeyBlockSpan keyBlock, std::uint32_t n) {
    if (!keyed_) throw std::logic_error("keystream repositioned before key set-up");
    if (position_ > n) {
        // Backward: a re-key, which reuses the register cells.
        checkKeySize(key);
        for (int r = 0; r < 8; ++r) {
            registers_[r].reset(params_.lengths[r], params_.taps[r][0], params_.taps[r][1],
                                params_.taps[r][2]);
        }
        selector_.reset();
        runSetUp(key, keyBlock);
    }
    handOut(Use::Discard, nullptr, n - position_);
}

void MorvelCipher::checkKeySize(KeySpan key) const {
    if (key.size() != keyLength_) {
        throw std::invalid_argument("key of " + std::to_string(key.size()) +
                                    " bytes, the parameter set needs " +
                                    std::to_string(keyLength_));
    }
}

// A table's content depends on its six bytes alone. On the fast paths a table
// that still holds what init() made of its bytes stays as it is (tables 8 to 10
// after the first set-up), and one whose bytes equal those of such a table takes
// a copy, a fraction of the cost of init(). The step-by-step path initialises
// every table, as the cipher defines set-up.
void MorvelCipher::initTables() {
    const auto& bytes = params_.tableParams;
    for (int t = 0; t < 11; ++t) {
        if (fast_ && tableAsInit_[t]) continue;
        int same = 0;
        while (same < 11 && !(fast_ && tableAsInit_[same] && bytes[same] == bytes[t])) ++same;
        if (same < 11) {
            tables_[t].assign(tables_[same]);
        } else {
            const auto& p = bytes[t];
            tables_[t].init(p[0], p[1], p[2], p[3], p[4], p[5]);
        }
        tableAsInit_[t] = true;
    }
}

void MorvelCipher::loadCells(const std::uint8_t* cells) {
    for (int r = 0; r < 8; ++r) {
        registers_[r].setCells(cells);
        cells += params_.lengths[r];
    }
}

// Key set-up from the tables' initialisation on; the registers have their
// indices and the selector its initial order. Ends at keystream position 0.
void MorvelCipher::runSetUp(KeySpan key, KeyBlockSpan keyBlock) {
    // First the key material, in the registers' loading order; at the end the
    // bytes that replace it.
    const auto scratch = std::make_unique_for_overwrite<std::uint8_t[]>(keyLength_);
    for (std::size_t i = 0; i < keyLength_; ++i) {
        scratch[i] = static_cast<std::uint8_t>(key[i] ^ keyBlock[i % 256]);
    }
    initTables();
    loadCells(scratch.get());
    // The fast generator takes over from the loaded registers; the steps from
    // here on run on whichever path is chosen.
    if (fast_) fast_->load(registers_, params_.taps, tables_, selector_);

    produce(Use::Discard, nullptr, params_.prerun);
    if (params_.tabManip == 1) {
        // Table t is rewritten before the bytes for table t + 1 are produced;
        // the first of the four bytes is the last argument.
        for (int t = 0; t < 8; ++t) {
            std::uint8_t k[4];  // k1, k2, k3, k4
            produce(Use::Write, k, 4);
            tables_[t].manipulate(k[3], k[2], k[1], k[0]);
            tableAsInit_[t] = false;
            if (fast_) fast_->reloadTable(t, tables_[t]);
        }
    }
    produce(Use::Discard, nullptr, params_.prerun);
    produce(Use::Write, scratch.get(), keyLength_);

    // Only the cells are reloaded: indices, tables and selector stay as the
    // steps above left them.
    if (fast_) {
        fast_->reloadCells(scratch.get());
    } else {
        loadCells(scratch.get());
    }
    position_ = 0;
}

}  // namespace morvel
