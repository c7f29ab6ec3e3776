"""Reading an inventory, checking it and choosing the buildings a run works on."""
