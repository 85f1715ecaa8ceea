// The system's network adapters as the MAC search sees them (replaceable in tests).
#pragma once
class TAdapterLayer;
