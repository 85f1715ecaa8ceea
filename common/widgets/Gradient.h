// placeholder until the control is written
