#include "Options.h"

#include "Values.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <map>
#include <memory>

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

CLI::Validator Int32Text() {
    return CLI::Validator(
        [](std::string& text) {
            std::int32_t value = 0;
            return ParseInt32(text, value) ? std::string()
                                           : text +
                                                 " is not a 32-bit signed number (-2147483648 to 2147483647, "
                                                 "decimal or 0x-hex)";
        },
        "");
}

CLI::Validator UInt32Text() {
    return CLI::Validator(
        [](std::string& text) {
            std::uint32_t value = 0;
            return ParseUInt32(text, value) ? std::string()
                                            : text + " is not an identification number (0 to 4294967295)";
        },
        "");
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
    std::string device;
    std::string id;
};

void AddCommands(CLI::App& app, Command& command, Texts& texts, bool shell) {
    app.require_subcommand(1, 1);
    app.add_subcommand("list", "list the present devices");
    app.add_subcommand("info", "connect and show the identity and connection status");
    app.add_subcommand("on", "switch the device on");
    app.add_subcommand("off", "switch the device off");
    CLI::App* restart = app.add_subcommand("restart", "restart the device (it goes away and comes back)");
    restart
        ->add_option("--wait", command.waitSeconds, "wait up to SECONDS until it is back and connects again")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 3600));
    CLI::App* protect = app.add_subcommand("protect", "switch the temperature protection on or off");
    AddChoice(protect, "STATE", command.protectOn, {{"on", true}, {"off", false}}, "on or off")->required();
    CLI::App* set = app.add_subcommand("set", "set the main value; prints the protection state");
    set->add_option("VALUE", texts.value, "32-bit signed, decimal or 0x-hex; -2 needs no --")
        ->required()
        ->check(Int32Text());
    set->add_flag("--write", command.write, "the device stores the value");
    app.add_subcommand("get", "read the stored main value back, its set flag and the protection state");
    app.add_subcommand("temp", "read the three temperatures");
    app.add_subcommand("input", "read the external input");
    CLI::App* monitor = app.add_subcommand("monitor", "read temperatures and input repeatedly");
    monitor->add_option("--interval", command.intervalMs, "milliseconds between readings (default 1000)")
        ->type_name("MS")
        ->check(CLI::Range(1, 3600000));
    monitor->add_option("--count", command.count, "stop after N readings (default: until Ctrl-C)")
        ->type_name("N")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1000000000}));
    AddChoice(monitor, "--format", command.format,
              {{"table", MonitorFormat::Table}, {"csv", MonitorFormat::Csv}, {"jsonl", MonitorFormat::Jsonl}},
              "table (default; jsonl with --json), csv or jsonl");
    app.add_subcommand("version", "the tool's version and the library's interface version");
    if (shell) {
        app.add_subcommand("connect", "connect (again); shows what info shows");
        app.add_subcommand("disconnect", "release the device");
        app.add_subcommand("quit", "disconnect and end the session")->alias("exit");
    } else {
        app.add_subcommand("shell", "read commands from standard input, one object for the session");
#ifdef HALVOCTL_WITH_SERVE
        CLI::App* serve =
            app.add_subcommand("serve", "a live dashboard in the browser; prints the address to open");
        serve->add_option("--port", command.port, "TCP port (default 8080; 0: any free one, printed)")
            ->type_name("PORT")
            ->check(CLI::Range(0, 65535));
        serve->add_option("--interval", command.intervalMs, "milliseconds between readings (default 1000)")
            ->type_name("MS")
            ->check(CLI::Range(20, 3600000));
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

// The parsed subcommand's name and its texts, converted.
void Finish(const CLI::App& app, const Texts& texts, Command& command) {
    command.name = app.get_subcommands().front()->get_name();
    if (!texts.value.empty()) ParseInt32(texts.value, command.value);
}

// CLI11's errors as one line; help and version as CLI11 prints them.
Parsed Failed(const CLI::App& app, const CLI::ParseError& error, const std::string& helpHint) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
        app.exit(error, std::cout, std::cerr);
        return {false, 0};
    }
    std::string message = error.what();
    // CLI11 calls a mistyped command a missing one.
    if (app.get_subcommands().empty() && error.get_name() == "RequiredError") {
        const std::vector<std::string> rest = app.remaining();
        message = rest.empty() || rest.front().empty() || rest.front()[0] == '-'
                      ? "a command is required (" + helpHint + ")"
                      : "unknown command \"" + rest.front() + "\" (" + helpHint + ")";
    }
    std::cerr << "halvoctl: " << message << std::endl;
    return {false, 2};
}

std::unique_ptr<CLI::App> NewApp(const std::string& description, const std::string& name) {
    auto app = std::make_unique<CLI::App>(description, name);
    app->formatter(std::make_shared<HelpFormatter>());
    // Options of the whole run may also follow the command: "halvoctl info --json".
    app->fallthrough();
    return app;
}

}  // namespace

Parsed ParseCommandLine(int argc, const char* const* argv, Options& options, Command& command) {
    auto app = NewApp("Controls 04D8:00DF devices, or simulated ones, from the command line.", "halvoctl");
    Texts texts;
    CLI::Option* device = app->add_option("--device", texts.device, "device index (default 0)")
                              ->type_name("N")
                              ->check(Int32Text());
    app->add_option("--id", texts.id, "the device whose identification number is ID")
        ->type_name("ID")
        ->check(UInt32Text())
        ->excludes(device);
    std::string sim;
    CLI::Option* simFlag = app->add_flag(std::string("--sim{") + kNoFile + "}", sim,
                                         "a simulated device: one healthy one, or those of a profile");
    app->add_flag("--json", options.json, "one JSON object per command on standard output");
    app->add_option("--timeout", options.timeoutMs, "read time-out in ms, 1 to 60000 (default 1000)")
        ->type_name("MS")
        ->check(CLI::Range(1, 60000));
    std::string trace;
    CLI::Option* traceFlag = app->add_flag(std::string("--trace{") + kNoFile + "}", trace,
                                           "every packet on the pipes, to standard error or a new FILE");
    AddCommands(*app, command, texts, false);
    try {
        app->parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return Failed(*app, error, "see halvoctl --help");
    }
    Finish(*app, texts, command);
    options.selection.given = !texts.device.empty() || !texts.id.empty();
    if (!texts.device.empty()) ParseInt32(texts.device, options.selection.index);
    if (!texts.id.empty()) {
        options.selection.byId = true;
        ParseUInt32(texts.id, options.selection.id);
    }
    options.sim = simFlag->count() > 0;
    if (options.sim && sim != kNoFile) options.profile = sim;
    options.trace = traceFlag->count() > 0;
    if (options.trace && trace != kNoFile) options.traceFile = trace;
    return {true, 0};
}

Parsed ParseShellLine(const std::vector<std::string>& words, Command& command) {
    auto app = NewApp("Commands of the shell, one per line.", "");
    Texts texts;
    AddCommands(*app, command, texts, true);
    std::vector<std::string> reversed(words.rbegin(), words.rend());  // CLI11 takes them so
    try {
        app->parse(reversed);
    } catch (const CLI::ParseError& error) {
        return Failed(*app, error, "type help for the list");
    }
    Finish(*app, texts, command);
    return {true, 0};
}

}  // namespace halvoctl
