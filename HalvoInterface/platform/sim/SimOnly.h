#ifndef HALVOINTERFACE_PLATFORM_SIM_SIMONLY_H
#define HALVOINTERFACE_PLATFORM_SIM_SIMONLY_H

// Every header in platform/sim/ includes this one first. The simulator is a target of its own
// (HalvoInterface::Sim, and HalvoInterface::SimModel for the device doubles of the backends'
// tests), and only its sources are compiled with HALVO_SIM_BUILDING: the rest of the library
// reaches the simulator through the public <HalvoInterface/platform/SimPlatform.h> and
// <HalvoInterface/platform/SimProfile.h> alone, so that the simulator's insides never become
// part of the core.
#ifndef HALVO_SIM_BUILDING
#error \
    "platform/sim/ headers are the simulator's own: include <HalvoInterface/platform/SimPlatform.h> instead"
#endif

#endif
