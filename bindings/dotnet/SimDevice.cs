// Controls over one simulated device of a Device opened by OpenSim or OpenSimReplay, for a
// host's own tests (bindings/dotnet/Halvo.cs: Device.Sim). A change applies from the next
// command the device receives, on every handle that reaches it.
using System;

namespace Halvo
{
    public sealed class SimDevice
    {
        readonly DeviceHandle handle;
        readonly UIntPtr index;

        internal SimDevice(DeviceHandle handle, int index)
        {
            this.handle = handle;
            this.index = (UIntPtr)index;
        }

        /// <summary>The device goes away: its handles die, discovery no longer lists it.</summary>
        public void Unplug() { Done(Native.halvo_sim_unplug(handle, index), "Unplug"); }

        /// <summary>The device comes back, listed and openable; connect again to use it.</summary>
        public void Replug() { Done(Native.halvo_sim_replug(handle, index), "Replug"); }

        public bool Present { get { return Native.halvo_sim_present(handle, index) != 0; } }

        /// <summary>With silent true the device no longer answers the command code: the read of
        /// its reply times out. False: it answers again.</summary>
        public void SetSilent(byte code, bool silent)
        {
            Done(Native.halvo_sim_set_silent(handle, index, code, silent ? 1 : 0), "SetSilent");
        }

        /// <summary>The reply to code becomes readable delayMs after the command; beyond the
        /// time-out it comes late, to a later command. 0: at once again.</summary>
        public void SetReplyDelay(byte code, uint delayMs)
        {
            Done(Native.halvo_sim_set_reply_delay(handle, index, code, delayMs), "SetReplyDelay");
        }

        /// <summary>What the next readings report, in the device's raw units.</summary>
        public void SetTemperatures(ushort t1, ushort t2, ushort t3)
        {
            Done(Native.halvo_sim_set_temperatures(handle, index, t1, t2, t3), "SetTemperatures");
        }

        public void SetInput(bool on) { Done(Native.halvo_sim_set_input(handle, index, on ? 1 : 0), "SetInput"); }

        /// <summary>Starts recording anew, keeping the first capacity commands; 0 stops it.</summary>
        public void RecordCommands(int capacity)
        {
            if (capacity < 0) throw new ArgumentOutOfRangeException("capacity", capacity, "0 or more commands");
            Done(Native.halvo_sim_record_commands(handle, index, (UIntPtr)capacity), "RecordCommands");
        }

        /// <summary>The recorded commands, 64 bytes each, in the order received.</summary>
        public byte[][] RecordedCommands()
        {
            const int PacketSize = 64;
            var count = (int)(ulong)Native.halvo_sim_recorded_commands(handle, index, null, UIntPtr.Zero);
            var buffer = new byte[count * PacketSize];
            count = (int)Math.Min((ulong)count,
                                  (ulong)Native.halvo_sim_recorded_commands(handle, index, buffer, (UIntPtr)count));
            var commands = new byte[count][];
            for (int i = 0; i < count; ++i)
            {
                commands[i] = new byte[PacketSize];
                Array.Copy(buffer, i * PacketSize, commands[i], 0, PacketSize);
            }
            return commands;
        }

        /// <summary>Every command the device has received since it was made, recorded or not.</summary>
        public ulong CommandsReceived { get { return Native.halvo_sim_commands_received(handle, index); } }

        static void Done(int result, string control)
        {
            // Device.Sim checked the index; what remains is a handle the library refused.
            if (result == 0) throw new InvalidOperationException(control + ": the library refused the simulated device's control");
        }
    }
}
