/*
 * EngineDevice::Open hands the callback here to the device and fills its free queue from the
 * allocator, while DeviceFormat builds the format passed to it.
 */
#include "recorder/audio/BufferPipeline.h"

#include "platform/base/mutex.h"

void WaveDeviceCallback(HANDLE /*device*/, UINT message, DWORD_PTR instance, DWORD_PTR /*param1*/,
                        DWORD_PTR /*param2*/)
{
    if (message == MM_WOM_DONE || message == MM_WIM_DATA)
        reinterpret_cast<EngineEvents*>(instance)->BufferDone();
}

std::vector<std::unique_ptr<DeviceBuffer>> AllocateDeviceBuffers(DWORD size, int count, BufferQueue& queue)
{
    std::vector<std::unique_ptr<DeviceBuffer>> buffers;
    for (int i = 0; i < count; ++i) {
        auto buffer = std::make_unique<DeviceBuffer>();
        buffer->data = std::make_unique<char[]>(size);
        buffer->header.lpData = buffer->data.get();
        buffer->header.dwBufferLength = size;
        // The queue holds a bare pointer into the heap block that buffers owns; moving the
        // unique_ptr below leaves that address unchanged.
        queue.PushBack(&buffer->header);
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

WAVEFORMATEX DeviceFormat(WORD formatTag, WORD channels, DWORD sampleRate, WORD blockAlign, WORD bitsPerSample)
{
    WAVEFORMATEX format{};
    format.wFormatTag = formatTag;
    format.nChannels = channels;
    format.nSamplesPerSec = sampleRate;
    format.nBlockAlign = blockAlign;
    format.wBitsPerSample = bitsPerSample;
    // Multiplied before the division: 16 bits, 2 channels at 8000 a second give 256000 / 8 =
    // 32000.
    format.nAvgBytesPerSec = static_cast<DWORD>(bitsPerSample) * channels * sampleRate / 8;
    return format;
}
