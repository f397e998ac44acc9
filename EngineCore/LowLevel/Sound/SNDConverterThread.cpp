/*
 * Advances the registered voice streams from a worker thread, decoding or encoding each one, and
 * blends the mono streams marked as mixed into one stereo buffer that the device plays.
 * Registering opens a stream, lists it and starts the worker when none is active; the worker ends
 * by itself once the list is empty. The list lock guards the list, the mixed count and the active
 * flag, and is held for a whole pass. Where locks nest, the order is list, then mix buffer, then a
 * stream's output buffer.
 */
#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

namespace Tarvex {
namespace EngineCore {

namespace {

}  // namespace

// Blends mono `in` into the stereo already in `out`: each side becomes h + w - (h x w >> 16), with
// h the scaled sample and w the one present. Two samples of 16384 give 32768 - 4096 = 28672.
void SNDConverterThread::MixVoice(int16_t* out, const int16_t* in, uint32_t frames, int32_t left, int32_t right) {
    // The lower limit is -65535 because -65536 times a sample of -32768 would be 2147483648, one
    // past what the 32-bit products below can hold.
    left = std::max(-65535, std::min(65536, left));
    right = std::max(-65535, std::min(65536, right));
    // A gain g = a + 65536 k with a 16-bit a and k in -1..1: (g u) >> 16 is
    // k u + ((a u) >> 16) exactly, and lies in the 16-bit range.
    const auto split = [](int32_t g, int16_t& a, int16_t& add, int16_t& sub) {
        // The 16-bit multiply cannot take a gain such as 40000, so it becomes k = 1 and a =
        // -25536. For u = 1000 that gives 1000 - 390 = 610, the same as (40000 x 1000) >> 16.
        const int32_t k = g >= 32768 ? 1 : g < -32768 ? -1 : 0;
        a = int16_t(g - 65536 * k);
        add = int16_t(k == 1 ? -1 : 0);
        sub = int16_t(k == -1 ? -1 : 0);
    };
    int16_t al, ar, addl, addr, subl, subr;
    split(left, al, addl, subl);
    split(right, ar, addr, subr);
    const __m128i a = _mm_setr_epi16(al, ar, al, ar, al, ar, al, ar);
    const __m128i add = _mm_setr_epi16(addl, addr, addl, addr, addl, addr, addl, addr);
    const __m128i sub = _mm_setr_epi16(subl, subr, subl, subr, subl, subr, subl, subr);
    const auto widen = [](__m128i x, bool high) {
        return _mm_srai_epi32(high ? _mm_unpackhi_epi16(x, x) : _mm_unpacklo_epi16(x, x), 16);
    };
    uint32_t f = 0;
    for (; f + 4 <= frames; f += 4) {
        // Four samples, each twice: (u0 u0 u1 u1 u2 u2 u3 u3) against (L R L R ...).
        const __m128i u4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + f));
        const __m128i u = _mm_unpacklo_epi16(u4, u4);
        const __m128i h = _mm_sub_epi16(_mm_add_epi16(_mm_mulhi_epi16(u, a), _mm_and_si128(u, add)),
                                        _mm_and_si128(u, sub));
        __m128i* o = reinterpret_cast<__m128i*>(out + 2 * f);
        const __m128i w = _mm_loadu_si128(o);
        const __m128i m = _mm_mulhi_epi16(h, w);
        // h + w - m in 32 bits, packed back with saturation.
        const __m128i lo = _mm_sub_epi32(_mm_add_epi32(widen(h, false), widen(w, false)), widen(m, false));
        const __m128i hi = _mm_sub_epi32(_mm_add_epi32(widen(h, true), widen(w, true)), widen(m, true));
        // Saturation matters when loud voices meet: -16384 on -16384 comes to -36864 and is stored
        // as -32768.
        _mm_storeu_si128(o, _mm_packs_epi32(lo, hi));
    }
    // Takes the frames % 4 left over: of 10 frames, the last 2.
    for (; f < frames; ++f) {
        const int32_t u = in[f];
        const int32_t hl = (left * u) >> 16, hr = (right * u) >> 16;
        out[2 * f] = CombineSample(hl, out[2 * f]);
        out[2 * f + 1] = CombineSample(hr, out[2 * f + 1]);
    }
}

SNDConverterThread::SNDConverterThread(SNDDevice* device) : pDevice(device) {
    // Only a starting rate: the first stream to join an empty mix replaces it with its own.
    oMix.SetFrequency(kMixFrequency);
    oMix.SetChannelCount(2);
}

SNDConverterThread::~SNDConverterThread() {
    // The worker must be gone before the list, the mix buffer and the locks.
    StopAndWait(0xFFFFFFFFu);
}

bool SNDConverterThread::RegisterStream(SNDStream* stream) {
    if (!stream) return false;
    // Listed already: nothing is reopened or counted twice.
    if (IsStreamRegistered(stream)) return true;
    const uint32_t mode = stream->GetMode();
    bool opened = false;
    if (mode & SNDStream::kModeDecode)
        opened = stream->OpenStreamForDecode(nullptr, true);
    else if (mode & SNDStream::kModeEncode)
        opened = stream->OpenStreamForEncode(nullptr, true);
    // A mode with neither the decode nor the encode bit opens nothing and is refused here. Opening
    // comes before listing, so a pass does not meet a stream that failed to open.
    if (!opened) return false;

    if (mode & SNDStream::kModeMixed) {
        oListLock.Lock();
        const uint32_t frequency = stream->GetAudioFrequency();
        // The mix does not resample, so its streams must share one rate. If the first joins at
        // 16000, a later one at 22050 is turned away and plays through a device slot of its own.
        const bool joins = stream->GetAudioChannelCount() == 1 &&
                           (iMixedCount == 0 || frequency == oMix.GetFrequency());
        if (joins) {
            oMix.Lock();
            oMix.SetFrequency(frequency);
            if (iMixedCount == 0) {
                // Half a second of stereo: at 16000 this is 32000 bytes, or 8000 frames of 4
                // bytes. Emptying the buffer drops audio left from an earlier rate.
                oMix.GetData().Reserve(2 * frequency);
                oMix.GetData().SetDataSize(0);
            }
            oMix.Unlock();
            ++iMixedCount;
        }
        oListLock.Unlock();
        if (!joins) {
            // The bit is cleared because this stream was not counted; left set, unregistering
            // would lower the mixed count for it and the mixer would pick it up.
            stream->SetMode(stream->GetMode() & ~uint32_t(SNDStream::kModeMixed));
            if (pDevice && pDevice->RegisterPCMStream(&stream->GetOutputAudioBuffer()))
                stream->bPlayedAlone.store(true, std::memory_order_release);
        }
    }

    oListLock.Lock();
    bool listed = false;
    for (uint32_t i = 0; i < aStreams.GetCount() && !listed; ++i) listed = aStreams[i] == stream;
    if (!listed) aStreams.Add(stream);
    // Decided and marked under the lock, so two registrations cannot both start a worker. If the
    // start fails the flag is taken back, the stream stays listed and a later registration tries
    // again.
    const bool start = !bActive && bAutoStart.load(std::memory_order_acquire);
    if (start) bActive = true;
    oListLock.Unlock();
    if (start) {
        // A worker that has just decided to end returns at once: wait for it.
        while (IsRunning()) Thread::Sleep(0);
        if (!Start()) {
            oListLock.Lock();
            bActive = false;
            oListLock.Unlock();
        }
    }
    return true;
}

// A stream that is not listed changes nothing. Since a pass holds the list lock throughout, no
// pass is still using the stream when ReallyStop is called after the unlock.
void SNDConverterThread::UnregisterStream(SNDStream* stream) {
    oListLock.Lock();
    bool found = false;
    for (uint32_t i = 0; i < aStreams.GetCount() && !found; ++i)
        if (aStreams[i] == stream) {
            aStreams.RemoveAt(i);
            found = true;
        }
    if (found && (stream->GetMode() & SNDStream::kModeMixed)) --iMixedCount;
    oListLock.Unlock();
    if (found) stream->ReallyStop();
}

bool SNDConverterThread::IsStreamRegistered(SNDStream* stream) {
    oListLock.Lock();
    bool listed = false;
    for (uint32_t i = 0; i < aStreams.GetCount() && !listed; ++i) listed = aStreams[i] == stream;
    oListLock.Unlock();
    return listed;
}

uint32_t SNDConverterThread::GetStreamCount() {
    oListLock.Lock();
    const uint32_t n = aStreams.GetCount();
    oListLock.Unlock();
    return n;
}

int32_t SNDConverterThread::GetMixedStreamCount() {
    oListLock.Lock();
    const int32_t n = iMixedCount;
    oListLock.Unlock();
    return n;
}

// The caller must hold the list lock. Streams are decoded before the mix, so samples produced in
// this pass can already be mixed in it; mix time stands still while no mixed stream is registered.
void SNDConverterThread::PassLocked(float dt) {
    for (uint32_t i = 0; i < aStreams.GetCount(); ++i) {
        SNDStream& stream = *aStreams[i];
        stream.AdvanceStreamTime(dt);
        const uint32_t mode = stream.GetMode();
        if (mode & SNDStream::kModeDecode)
            stream.BufferAndDecodeAudio();
        else if (mode & SNDStream::kModeEncode)
            stream.BufferAndEncodeAudio();
    }
    if (iMixedCount != 0) {
        fMixTime += dt;
        MixPCMStreams();
    }
}

// Does the worker's step on the calling thread with a time step of the caller's choice; false, and
// no pass counted, when the list is empty.
bool SNDConverterThread::RunOnePass(float dt) {
    oListLock.Lock();
    const bool any = !aStreams.IsEmpty();
    if (any) {
        PassLocked(dt);
        iPasses.fetch_add(1, std::memory_order_acq_rel);
    }
    oListLock.Unlock();
    return any;
}

int32_t SNDConverterThread::Run() {
    Timer timer;
    if (pDevice) pDevice->RegisterPCMStream(&oMix);
    bool ended = false;
    while (!IsStopRequested()) {
        oListLock.Lock();
        if (aStreams.IsEmpty()) {
            // Decided under the lock: a registration from here on starts a new worker.
            bActive = false;
            oListLock.Unlock();
            ended = true;
            break;
        }
        timer.Update();
        const float dt = timer.GetElapsed();
        timer.Reset();
        PassLocked(dt);
        iPasses.fetch_add(1, std::memory_order_acq_rel);
        oListLock.Unlock();
        // Slept outside the lock, so registrations get their turn between passes.
        Thread::Sleep(kPassMilliseconds);
    }
    // Only a stopped worker clears the flag here: after the decision above a
    // registration may already have set it again for the worker it starts.
    if (!ended) {
        oListLock.Lock();
        bActive = false;
        oListLock.Unlock();
    }
    // RegisterStream waits for this worker to end before starting another, so this cannot undo the
    // next worker's registration of the mix.
    if (pDevice) pDevice->UnregisterPCMStream(&oMix);
    return 0;
}

void SNDConverterThread::MixPCMStreams() {
    const double frequency = double(oMix.GetFrequency());
    const double late = double(fMixTime) - double(fMixedUpTo) + double(fMixDrift);
    // Bytes of mono audio due: 0.125 s late at 16000 is 2 x 0.125 x 16000 = 4000. A negative value
    // means the mix is already ahead of the clock.
    const int64_t need = int64_t(2.0 * late * frequency);
    if (need < 0) return;

    // The mix advances by what every stream that can sound has to give.
    int64_t b = 0;
    for (uint32_t i = 0; i < aStreams.GetCount(); ++i) {
        SNDStream& s = *aStreams[i];
        s.SetMixFlag(false);
        // A stream with no gain on either side does not hold back the block length, but it still
        // gives up its audio at the end.
        if (!(s.GetMode() & SNDStream::kModeMixed) || (s.GetLeftGain() <= 0 && s.GetRightGain() <= 0)) continue;
        s.LockOutputAudioBuffer();
        const int64_t available = int64_t(s.GetOutputAudioBuffer().GetData().GetSize()) - int64_t(s.iOutputSkip);
        const bool hasData = s.GetOutputAudioBuffer().GetData().GetSize() > 0;
        s.UnlockOutputAudioBuffer();
        if (!hasData || available <= 0) continue;
        b = b == 0 ? available : std::min(b, available);
        // A quiet stream limits the block like the others and is merely left out of the sum.
        s.SetMixFlag(s.GetOutputPeak() > kSilenceThreshold);
    }
    if (b == 0) {
        // Lateness up to 0.2 s is left standing, so it keeps growing until audio turns up or the
        // gap is written off.
        if (late > 0.2) {
            // Silence where a voice was due: as much of its late audio will be passed over.
            for (uint32_t i = 0; i < aStreams.GetCount(); ++i) {
                SNDStream& s = *aStreams[i];
                if (!(s.GetMode() & SNDStream::kModeMixed) || !s.HasDecoded()) continue;
                s.LockOutputAudioBuffer();
                s.ClearOutputAudioBuffer(uint32_t(std::min<int64_t>(need + s.iOutputSkip, 0xFFFFFFFFll)));
                s.UnlockOutputAudioBuffer();
            }
            fMixedUpTo = fMixTime;
        }
        return;
    }
    // With 4000 bytes due and 3000 at hand nothing is mixed: the voices keep their audio and
    // lateness is counted afresh from now.
    if (need > b) {
        fMixedUpTo = fMixTime;  // the shortfall is forgotten
        return;
    }
    b &= ~int64_t(1);
    if (b == 0) return;

    oMix.Lock();
    Buffer& mix = oMix.GetData();
    // Appending starts at a whole 4-byte frame, or left and right would change places.
    const uint32_t c = mix.GetSize() & ~3u;
    const uint32_t frames = uint32_t(b / 2);
    if (mix.Reserve(c + 4 * frames)) {
        mix.SetDataSize(c);
        mix.AddData(4 * frames, nullptr);
        int16_t* out = reinterpret_cast<int16_t*>(mix.GetData() + c);
        // MixVoice blends with what is there, so the block must start silent; the first voice then
        // goes in as it is.
        std::memset(out, 0, size_t(frames) * 4);
        const float period = float(late - double(fMixDrift));  // T - M
        // The drift follows changes in the gap between mixes and is added to the lateness above. A
        // gap going from 0.05 to 0.06 s with no drift yet makes it 0.01, so the next mix asks for
        // more.
        if (fLastMixPeriod > 0.0f && fLastMixPeriod < period + fMixDrift) fMixDrift += period - fLastMixPeriod;
        fLastMixPeriod = period;
        // The whole block counts, even beyond what was due: 4800 bytes at 16000 put the mark 0.15
        // s ahead, and later passes return early until the clock, drift included, catches up.
        fMixedUpTo = float(double(fMixTime) + double(b) / (2.0 * frequency));
        for (uint32_t i = 0; i < aStreams.GetCount(); ++i) {
            SNDStream& s = *aStreams[i];
            if (!s.GetMixFlag()) continue;
            // A gain of 65536 or more passes the sample as it is, which (65536 u) >> 16
            // also gives; held there, the products fit 32 bits.
            const int32_t left = std::max(-65535, std::min(65536, s.GetLeftGain()));
            const int32_t right = std::max(-65535, std::min(65536, s.GetRightGain()));
            s.LockOutputAudioBuffer();
            const int16_t* in =
                reinterpret_cast<const int16_t*>(s.GetOutputAudioBuffer().GetData().GetData() + (s.iOutputSkip & ~1u));
            MixVoice(out, in, frames, left, right);
            s.UnlockOutputAudioBuffer();
        }
        // Mixed audio the device never took does not pile up.
        const uint32_t most = kMaxMixSeconds * uint32_t(frequency) * 4;
        // The oldest audio goes first, in whole frames to keep the sides in place.
        if (mix.GetSize() > most) mix.RemoveLeft((mix.GetSize() - most) & ~3u);
    }
    oMix.Unlock();
    // Each mixed stream passes over the same b bytes, heard or not, so the voices stay in step.
    // Any skip it still owes is added on top.
    for (uint32_t i = 0; i < aStreams.GetCount(); ++i) {
        SNDStream& s = *aStreams[i];
        if (!(s.GetMode() & SNDStream::kModeMixed)) continue;
        s.LockOutputAudioBuffer();
        s.ClearOutputAudioBuffer(uint32_t(std::min<int64_t>(b + s.iOutputSkip, 0xFFFFFFFFll)));
        s.UnlockOutputAudioBuffer();
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
