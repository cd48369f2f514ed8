// The exceptions of the C# binding (bindings/dotnet/Halvo.cs): HalvoException for a call that
// failed, with the library's reason; a subclass where a reason calls for its own handling
// (a time-out, a device gone, a failed Connect). And the words for a DLL of the other bitness.
using System;

namespace Halvo
{
    /// <summary>A call that failed: the library's reason, its detail and its words.</summary>
    public class HalvoException : Exception
    {
        public HalvoException() : this("a HalvoInterface call failed") { }

        public HalvoException(string message) : this(message, FailureKind.None, 0) { }

        public HalvoException(string message, Exception innerException)
            : this(message, FailureKind.None, 0, innerException) { }

        public HalvoException(string message, FailureKind failure, uint detail) : this(message, failure, detail, null) { }

        public HalvoException(string message, FailureKind failure, uint detail, Exception innerException)
            : base(message, innerException)
        {
            Failure = failure;
            Detail = detail;
        }

        public FailureKind Failure { get; private set; }

        /// <summary>The milliseconds waited for a time-out, the bytes of a short reply, the
        /// code of a wrong reply; else 0.</summary>
        public uint Detail { get; private set; }

        /// <summary>The failure's stable word: "timeout", "not_connected", ...</summary>
        public string FailureName { get { return Device.FailureName(Failure); } }

        // The exception for a failed command: of the subclass its reason has, if any.
        internal static HalvoException For(string message, FailureKind failure, uint detail)
        {
            switch (failure)
            {
                case FailureKind.Timeout: return new HalvoTimeoutException(message, failure, detail);
                case FailureKind.DeviceGone: return new HalvoDeviceGoneException(message, failure, detail);
                default: return new HalvoException(message, failure, detail);
            }
        }
    }

    /// <summary>The device did not answer within the time-out (Failure Timeout; Detail: the
    /// milliseconds waited).</summary>
    public sealed class HalvoTimeoutException : HalvoException
    {
        public HalvoTimeoutException() : this("no reply within the time-out") { }
        public HalvoTimeoutException(string message) : this(message, FailureKind.Timeout, 0) { }
        public HalvoTimeoutException(string message, Exception innerException)
            : base(message, FailureKind.Timeout, 0, innerException) { }
        public HalvoTimeoutException(string message, FailureKind failure, uint detail) : base(message, failure, detail) { }
    }

    /// <summary>The device went away: unplugged, restarted or powered off (Failure
    /// DeviceGone). Connect again once it is back.</summary>
    public sealed class HalvoDeviceGoneException : HalvoException
    {
        public HalvoDeviceGoneException() : this("the device is gone") { }
        public HalvoDeviceGoneException(string message) : this(message, FailureKind.DeviceGone, 0) { }
        public HalvoDeviceGoneException(string message, Exception innerException)
            : base(message, FailureKind.DeviceGone, 0, innerException) { }
        public HalvoDeviceGoneException(string message, FailureKind failure, uint detail) : base(message, failure, detail) { }
    }

    /// <summary>A Connect that did not connect: its status, and the open's last-error code.</summary>
    public sealed class ConnectException : HalvoException
    {
        public ConnectException() : this("connect failed") { }
        public ConnectException(string message) : this(message, ConnectionStatus.OpenedOrIdentified, 0, FailureKind.None, 0) { }
        public ConnectException(string message, Exception innerException) : base(message, innerException) { }

        public ConnectException(string message, ConnectionStatus status, uint openError, FailureKind failure,
                                uint detail)
            : base(message, failure, detail)
        {
            Status = status;
            OpenError = openError;
        }

        public ConnectionStatus Status { get; private set; }
        public uint OpenError { get; private set; }
    }

    static class Bitness
    {
        // Runs the first call into the library of an entry point: a DLL of the other bitness
        // fails it with BadImageFormatException, which then names the zip to use.
        internal static T Checked<T>(Func<T> call)
        {
            try
            {
                return call();
            }
            catch (BadImageFormatException e)
            {
                throw WrongBitness(e, Environment.Is64BitProcess);
            }
        }

        internal static BadImageFormatException WrongBitness(BadImageFormatException e, bool is64BitProcess)
        {
            string process = is64BitProcess ? "64-bit" : "32-bit";
            string other = is64BitProcess ? "32-bit" : "64-bit";
            string zip = is64BitProcess ? "win64" : "win32";
            string build = is64BitProcess ? "x86" : "x64 (or AnyCPU without \"Prefer 32-bit\")";
            return new BadImageFormatException(
                "HalvoInterface.dll is a " + other + " DLL and this process is " + process + ": put the DLL of " +
                "HalvoInterface-<version>-" + zip + ".zip beside the program, or build the program for " + build,
                e);
        }
    }
}
