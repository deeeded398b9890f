/*
 * Loads the scripted library with dlopen and drives it through its exported fake_* functions, each
 * looked up by name when it is used. A test first sets up answers such as devices, statuses or
 * text, then lets the code under test call the library, and finally reads back the recorded calls
 * or the last audio. The state lives inside the library and not in this object, so constructing
 * another handle on the same file resets what an earlier one set up.
 */
#pragma once

// Test-side handle on the scripted fake library (libfakedsp.so): the same
// file the code under test loads by path, so both see one state.

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class FakeDsp {
public:
    static std::string path() { return std::string(VANTREL_TEST_LIB_DIR) + "/libfakedsp.so"; }
    static std::string emptyPath() { return std::string(VANTREL_TEST_LIB_DIR) + "/libemptydsp.so"; }
    // The fake without SetAcarsParity.
    static std::string withoutParityPath()
    {
        return std::string(VANTREL_TEST_LIB_DIR) + "/libfakedsp_noparity.so";
    }

    explicit FakeDsp(const std::string &library = path())
    {
        // RTLD_NOW makes an unresolved symbol fail here and not at a later call. RTLD_LOCAL keeps
        // the library's names out of the global lookup, so they are reached through the handle.
        handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw std::runtime_error("cannot load the fake library: " + library);
        // The library may still be loaded by someone else, and then its state outlives the
        // previous handle, so each new one starts by clearing it.
        reset();
    }
    // This gives back one reference only. The library stays loaded while the code under test still
    // holds its own.
    ~FakeDsp() { dlclose(handle); }

    void reset() { fn<void (*)()>("fake_reset")(); }

    // Every recorded call, one "Name arg arg" string each.
    std::vector<std::string> calls(bool clear = false)
    {
        auto get = fn<int64_t (*)(char *, int64_t, int32_t)>("fake_calls");
        // The first call only asks for the length. The second gets one byte more for the closing
        // zero, which the resize then removes.
        const int64_t n = get(nullptr, 0, 0);
        std::string text(static_cast<size_t>(n) + 1, '\0');
        get(text.data(), n + 1, clear ? 1 : 0);
        text.resize(static_cast<size_t>(n));
        std::vector<std::string> lines;
        size_t start = 0;
        // Every recorded call ends with a line break, so nothing is left over after the last one:
        // "A 1\nB\n" gives "A 1" and "B".
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') {
                lines.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        return lines;
    }
    // Only the calls whose name is `name`.
    std::vector<std::string> callsTo(const std::string &name)
    {
        std::vector<std::string> out;
        // The space after the name keeps a longer name with the same beginning from matching:
        // "SetAle" does not find "SetAleSettings 1". The record is not cleared.
        for (const auto &c : calls())
            if (c == name || c.rfind(name + " ", 0) == 0)
                out.push_back(c);
        return out;
    }

    void addDevice(const std::string &name, int inputs, int outputs)
    {
        fn<void (*)(const char *, int32_t, int32_t)>("fake_add_device")(name.c_str(), inputs, outputs);
    }
    void devicesDidNotAnswer() { fn<void (*)()>("fake_devices_did_not_answer")(); }
    void pushText(int64_t dec, const std::string &bytes)
    {
        // The length is passed along, so the bytes may contain zeros, unlike the texts handed over
        // as C strings.
        fn<void (*)(int64_t, const char *, int64_t)>("fake_push_text")(dec, bytes.data(),
                                                                       static_cast<int64_t>(bytes.size()));
    }
    // From now on a decoder reported idle gives the end line of every
    // recording handed to it since its last abort, as the library does.
    void giveEndLines(bool on) { fn<void (*)(int32_t)>("fake_give_end_lines")(on ? 1 : 0); }
    void pushStatus(int64_t dec, int64_t result, int32_t total, int32_t progress)
    {
        fn<void (*)(int64_t, int64_t, int32_t, int32_t)>("fake_push_status")(dec, result, total, progress);
    }
    void pushNotice(int64_t dec, const std::string &text)
    {
        fn<void (*)(int64_t, const char *)>("fake_push_notice")(dec, text.c_str());
    }
    void setVolume(int64_t dec, int64_t level) { fn<void (*)(int64_t, int64_t)>("fake_set_volume")(dec, level); }
    void setTones(int64_t dec, const std::vector<int32_t> &bins)
    {
        std::vector<int32_t> b = bins;
        // The library reads a fixed number of bins from the pointer, so a short list is filled up
        // with zeros and a longer one is cut.
        b.resize(120, 0);
        fn<void (*)(int64_t, const int32_t *)>("fake_set_tones")(dec, b.data());
    }
    void setSyslog(const std::string &text) { fn<void (*)(const char *)>("fake_set_syslog")(text.c_str()); }
    void *displayBuffer(int64_t dec) { return fn<void *(*)(int64_t)>("fake_display_buffer")(dec); }
    std::vector<int16_t> lastAudio()
    {
        // Asked with no buffer, the function returns just the count, which sizes the vector for
        // the second call.
        auto get = fn<int64_t (*)(int16_t *, int64_t)>("fake_last_audio");
        std::vector<int16_t> out(static_cast<size_t>(get(nullptr, 0)));
        get(out.data(), static_cast<int64_t>(out.size()));
        return out;
    }

private:
    template <typename F> F fn(const char *name)
    {
        // The cast checks nothing, so F must match the exported function's signature exactly. A
        // missing name throws instead of calling through null.
        void *p = dlsym(handle, name);
        if (!p)
            throw std::runtime_error(std::string("fake library lacks ") + name);
        return reinterpret_cast<F>(p);
    }
    void *handle = nullptr;
};
