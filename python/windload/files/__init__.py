"""Helpers shared by the tools that drive the programs: reading the building
and EVENT files, the generator's units, and the global loads of a record.

Importing this package loads nothing heavy; numpy comes in with `eventfile`
and `loads`.
"""

# The building event the generator simulates, by its type in the BIM file.
STOCHASTIC_INPUT = "StochasticWindInput-KwonKareem2006"
