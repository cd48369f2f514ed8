#include "Options.h"

#include "Hints.h"
#include "Values.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

namespace halvoctl {
namespace {

// CLI11 shows a flag's default value in its name ("--sim{...}"); the help shows how the
// option is really written instead.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option_name(const CLI::Option* option, bool positional) const override {
        if (option->get_name() == "--sim") return "--sim[=PROFILE.json]";
        if (option->get_name() == "--trace") return "--trace[=FILE]";
        return CLI::Formatter::make_option_name(option, positional);
    }
};

// The value that --sim and --trace take when given without "=FILE" (CLI11 gives a flag its
// default then); no file is named so.
const char kNoFile[] = "\x01";

const char kFooter[] =
    "Exit codes: 0 done; 1 a command failed (the line says why); 2 a usage or input error; 3 no\n"
    "connection. Each --sim run starts a fresh device: use shell to keep its state. The keys of a\n"
    "profile (--sim=PROFILE.json) are in docs/profiles.md; halvoctl help COMMAND tells about one\n"
    "command; halvoctl doctor checks the system when something does not work.";

CLI::Validator Int32Text() {
    return CLI::Validator(
        [](std::string& text) {
            std::int32_t value = 0;
            return ParseInt32(text, value) ? std::string()
                                           : text +
                                                 " is not a 32-bit signed number (-2147483648 to 2147483647, "
                                                 "decimal or 0x-hex), e.g. set -2 or set 0x10";
        },
        "");
}

CLI::Validator UInt32Text() {
    return CLI::Validator(
        [](std::string& text) {
            std::uint32_t value = 0;
            return ParseUInt32(text, value)
                       ? std::string()
                       : text +
                             " is not an identification number (0 to 4294967295, as info "
                             "shows it), e.g. --id 305419896";
        },
        "");
}

// A whole-number option, checked and described by its hint (Hints.cpp), decimal or 0x-hex.
template <typename T>
CLI::Option* AddNumber(CLI::App* app, const std::string& command, const std::string& name, T& target,
                       const std::string& type, const std::string& help) {
    const NumberHint* hint = FindNumberHint(name, command);
    return app
        ->add_option_function<std::string>(
            name,
            [&target](const std::string& text) {
                std::int32_t value = 0;
                ParseInt32(text, value);
                target = static_cast<T>(value);
            },
            help)
        ->type_name(type)
        ->check(CLI::Validator([hint](std::string& text) { return CheckNumber(*hint, text); }, ""));
}

// An option that takes one of a few words, each standing for a value.
template <typename T>
CLI::Option* AddChoice(CLI::App* app, const std::string& name, T& target,
                       const std::map<std::string, T>& choices, const std::string& help) {
    std::vector<std::string> words;
    for (const auto& choice : choices) words.push_back(choice.first);
    return app
        ->add_option_function<std::string>(
            name, [&target, choices](const std::string& word) { target = choices.at(word); }, help)
        ->check(CLI::IsMember(words));
}

// Text options parsed after CLI11 has checked them.
struct Texts {
    std::string value;
    std::string id;
    std::string duration;
    std::string topic;  // help COMMAND
};

void AddCommands(CLI::App& app, Command& command, Texts& texts, bool shell) {
    app.require_subcommand(1, 1);
    app.add_subcommand("list", "list the present devices");
    app.add_subcommand("info", shell ? "show the connection held now (connects if none was made yet)"
                                     : "connect and show the identity and connection status");
    app.add_subcommand("on", "switch the device on");
    app.add_subcommand("off", "switch the device off");
    CLI::App* restart = app.add_subcommand("restart", "restart the device (it goes away and comes back)");
    AddNumber(restart, "restart", "--wait", command.waitSeconds, "SECONDS",
              "wait up to SECONDS (1 to 3600) until it is back and connects again");
    CLI::App* protect = app.add_subcommand("protect", "switch the temperature protection on or off");
    AddChoice(protect, "STATE", command.protectOn, {{"on", true}, {"off", false}}, "on or off")->required();
    CLI::App* set = app.add_subcommand(
        "set", "set the main value (the device uses it; get shows it only once stored with --write)");
    set->add_option("VALUE", texts.value, "32-bit signed, decimal or 0x-hex; -2 needs no --")
        ->required()
        ->check(Int32Text());
    set->add_flag("--write", command.write, "the device stores the value, and get reads it back");
    app.add_subcommand("get", "read the stored main value back, its set flag and the protection state");
    app.add_subcommand("temp", "read the three temperatures (the device's raw units, 0 to 65535)");
    app.add_subcommand("input", "read the external input");
    CLI::App* monitor = app.add_subcommand("monitor", "read temperatures and input repeatedly");
    AddNumber(monitor, "monitor", "--interval", command.intervalMs, "MS",
              "milliseconds between readings (default 1000)");
    AddNumber(monitor, "monitor", "--count", command.count, "N",
              "stop after N readings (default: until Ctrl-C)");
    monitor
        ->add_option("--duration", texts.duration,
                     "stop after this long: 30 (seconds), 500ms, 30s, 5min, 2h (default: until Ctrl-C)")
        ->type_name("TIME")
        ->check(CLI::Validator(
            [](std::string& text) {
                std::uint64_t ms = 0;
                return ParseDuration(text, ms) ? std::string()
                                               : text +
                                                     " is not a length of time: a whole number of seconds, "
                                                     "or with a unit (ms, s, min, h), up to a year, e.g. "
                                                     "monitor --duration 30s";
            },
            ""));
    AddChoice(monitor, "--format", command.format,
              {{"table", MonitorFormat::Table}, {"csv", MonitorFormat::Csv}, {"jsonl", MonitorFormat::Jsonl}},
              "table (default; jsonl with --json), csv or jsonl");
    app.add_subcommand("version", "the tool's version and the library's interface version");
    app.add_subcommand("help", "what a command does and takes")
        ->add_option("COMMAND", texts.topic, "the command to tell about");
    if (shell) {
        app.add_subcommand("connect", "connect (again); shows what info shows");
        app.add_subcommand("disconnect", "release the device");
        app.add_subcommand("quit", "disconnect and end the session")->alias("exit");
    } else {
        app.add_subcommand("doctor",
                           "check the library, the system and every device, with the fix for what fails");
        app.add_subcommand("shell", "read commands from standard input, one per line, on one connection")
            ->add_flag("--stop-on-error", command.stopOnError, "stop at the first command that fails");
#ifdef HALVOCTL_WITH_SERVE
        CLI::App* serve =
            app.add_subcommand("serve", "a live dashboard in the browser; prints the address to open");
        AddNumber(serve, "serve", "--port", command.port, "PORT",
                  "TCP port (default 8080; 0: any free one, printed)");
        AddNumber(serve, "serve", "--interval", command.intervalMs, "MS",
                  "milliseconds between readings (default 1000)");
        serve
            ->add_option("--bind", command.bind,
                         "listen on ADDR instead of 127.0.0.1 only (warns: others can reach it)")
            ->type_name("ADDR");
        serve
            ->add_option("--record", command.record,
                         "write each device's readings, failures and commands to DIR/DEVICE-DAY.csv")
            ->type_name("DIR");
#endif
    }
}

std::vector<std::string> CommandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        names.push_back(sub->get_name());
        for (const std::string& alias : sub->get_aliases()) names.push_back(alias);
    }
    return names;
}

std::string UnknownCommand(const CLI::App& app, const std::string& word, const std::string& helpHint) {
    const std::string closest = Closest(word, CommandNames(app));
    return "unknown command \"" + word + "\"" + (closest.empty() ? "" : ": did you mean '" + closest + "'?") +
           " (" + helpHint + ")";
}

// The options `app` and the command parsed so far take, by their long names.
std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    std::vector<const CLI::App*> apps = {&app};
    for (const CLI::App* sub : app.get_subcommands()) apps.push_back(sub);
    for (const CLI::App* each : apps)
        for (const CLI::Option* option : each->get_options())
            for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    return names;
}

// "The following arguments were not expected: --timout 10": an option misspelt, or a word
// too many after the command.
std::string Unexpected(const CLI::App& app, const std::string& message, const std::string& helpHint) {
    std::istringstream words(message.substr(message.find(": ") + 2));
    std::vector<std::string> extras;
    for (std::string word; words >> word;) extras.push_back(word);
    for (const std::string& word : extras) {
        if (word.compare(0, 2, "--") != 0) continue;
        const std::string name = word.substr(0, word.find('='));
        const std::string closest = Closest(name, OptionNames(app));
        return "unknown option \"" + name + "\"" +
               (closest.empty() ? "" : ": did you mean '" + closest + "'?") + " (" + helpHint + ")";
    }
    return message + " (" + helpHint + ")";
}

// `help` and `help COMMAND`: the help printed, or a usage error for a command there is none of.
Parsed Help(const CLI::App& app, const std::string& topic, const std::string& helpHint) {
    // App::help() would describe the parsed subcommand, help itself; the formatter describes the app.
    if (topic.empty()) {
        std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
        return {false, 0};
    }
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->check_name(topic)) {
            std::cout << sub->help(app.get_name());
            return {false, 0};
        }
    }
    std::cerr << "halvoctl: help: " << UnknownCommand(app, topic, helpHint) << std::endl;
    return {false, 2};
}

// The parsed subcommand's name and its texts, converted; help printed.
Parsed Finish(const CLI::App& app, const Texts& texts, Command& command, const std::string& helpHint) {
    command.name = app.get_subcommands().front()->get_name();
    if (command.name == "help") return Help(app, texts.topic, helpHint);
    if (!texts.value.empty()) ParseInt32(texts.value, command.value);
    if (!texts.duration.empty()) ParseDuration(texts.duration, command.durationMs);
    return {true, 0};
}

// CLI11's errors as one line that says what to write; help and version as CLI11 prints them.
Parsed Failed(const CLI::App& app, const CLI::ParseError& error, const std::string& helpHint,
              const std::string& prefix) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
        app.exit(error, std::cout, std::cerr);
        return {false, 0};
    }
    std::string message = error.what();
    const std::vector<CLI::App*> parsed = app.get_subcommands();
    // CLI11 calls a mistyped command a missing one.
    if (parsed.empty() && error.get_name() == "RequiredError") {
        const std::vector<std::string> rest = app.remaining();
        message = rest.empty() || rest.front().empty() || rest.front()[0] == '-'
                      ? "a command is required (" + helpHint + ")"
                      : UnknownCommand(app, rest.front(), helpHint);
    }
    // An extras error carries the name of the app that found it, not its own.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr)
        message = Unexpected(app, message, helpHint);
    // "--device: 1 required N missing"
    if (error.get_name() == "ArgumentMismatch" && message.compare(0, 2, "--") == 0)
        message = MissingValue(message.substr(0, message.find(':')),
                               parsed.empty() ? std::string() : parsed.front()->get_name());
    std::cerr << "halvoctl: " << prefix << message << std::endl;
    return {false, 2};
}

std::unique_ptr<CLI::App> NewApp(const std::string& description, const std::string& name) {
    auto app = std::make_unique<CLI::App>(description, name);
    app->formatter(std::make_shared<HelpFormatter>());
    // Options of the whole run may also follow the command: "halvoctl info --json".
    app->fallthrough();
    return app;
}

// "--sim profile.json": a file after a space is taken for a command, so it is caught here
// with what to write instead.
bool FileAfterSpace(int argc, const char* const* argv, const std::vector<std::string>& commands) {
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string option = argv[i];
        const std::string next = argv[i + 1];
        if (option != "--sim" && option != "--trace") continue;
        if (next.empty() || next[0] == '-') continue;
        bool command = false;
        for (const std::string& name : commands) command = command || name == next;
        std::error_code ignored;
        if (command ||
            (next.find_first_of("./\\") == std::string::npos && !std::filesystem::exists(next, ignored)))
            continue;
        std::cerr << "halvoctl: " << option << " takes a file only after \"=\": write " << option << "="
                  << next
                  << (option == "--sim" ? " (--sim alone is one healthy simulated device)"
                                        : " (--trace alone traces to standard error)")
                  << std::endl;
        return true;
    }
    return false;
}

}  // namespace

Parsed ParseCommandLine(int argc, const char* const* argv, Options& options, Command& command,
                        const std::string& version) {
    auto app = NewApp("Controls 04D8:00DF devices, or simulated ones, from the command line.", "halvoctl");
    app->footer(kFooter);
    app->set_version_flag("--version", version, "the tool's and the library's versions");
    Texts texts;
    CLI::Option* device = AddNumber(app.get(), "", "--device", options.selection.index, "N",
                                    "device index (default 0), as halvoctl list shows it");
    app->add_option("--id", texts.id, "the device whose identification number is ID")
        ->type_name("ID")
        ->check(UInt32Text())
        ->excludes(device);
    std::string sim;
    CLI::Option* simFlag = app->add_flag(std::string("--sim{") + kNoFile + "}", sim,
                                         "a simulated device: one healthy one, or those of a profile");
    app->add_flag("--json", options.json, "one JSON object per command on standard output");
    AddNumber(app.get(), "", "--timeout", options.timeoutMs, "MS",
              "read time-out in ms, 1 to 60000 (default 1000)");
    std::string trace;
    CLI::Option* traceFlag =
        app->add_flag(std::string("--trace{") + kNoFile + "}", trace,
                      "every packet on the pipes, with its time, to standard error or FILE");
    app->add_flag("--trace-append", options.traceAppend, "add to the trace FILE instead of starting it anew");
    AddCommands(*app, command, texts, false);
    if (FileAfterSpace(argc, argv, CommandNames(*app))) return {false, 2};
    try {
        app->parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return Failed(*app, error, "see halvoctl --help", "");
    }
    const Parsed finished = Finish(*app, texts, command, "see halvoctl --help");
    if (!finished.run) return finished;
    options.selection.given = device->count() > 0 || !texts.id.empty();
    if (!texts.id.empty()) {
        options.selection.byId = true;
        ParseUInt32(texts.id, options.selection.id);
    }
    options.sim = simFlag->count() > 0;
    if (options.sim && sim != kNoFile) options.profile = sim;
    options.trace = traceFlag->count() > 0;
    if (options.trace && trace != kNoFile) options.traceFile = trace;
    if (options.traceAppend && options.traceFile.empty()) {
        std::cerr << "halvoctl: --trace-append adds to a file: write --trace=FILE --trace-append"
                  << std::endl;
        return {false, 2};
    }
    return {true, 0};
}

Parsed ParseShellLine(const std::vector<std::string>& words, Command& command, const std::string& prefix) {
    auto app = NewApp("Commands of the shell, one per line.", "");
    Texts texts;
    AddCommands(*app, command, texts, true);
    std::vector<std::string> reversed(words.rbegin(), words.rend());  // CLI11 takes them so
    try {
        app->parse(reversed);
    } catch (const CLI::ParseError& error) {
        return Failed(*app, error, "type help for the list", prefix);
    }
    return Finish(*app, texts, command, "type help for the list");
}

}  // namespace halvoctl
